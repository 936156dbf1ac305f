// Small driver for counting instructions of libtiff's encoder under
// callgrind (scripts/bench.sh), with a baseline mode to subtract.
//
//   libtiff_driver baseline   decode the pages
//   libtiff_driver encode     the same, and encode every row with libtiff
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "baseline" && mode != "encode") {
        std::fprintf(stderr, "usage: libtiff_driver baseline|encode\n");
        return 2;
    }
    qvbench::Pages();
    if (mode == "baseline") return 0;
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvbench-libtiff-" +
                       std::to_string(getpid()) + ".tif";
    uint64_t size = qvbench::RunLibtiff(path);
    std::remove(path.c_str());
    std::printf("file bytes %llu\n", (unsigned long long)size);
    return 0;
}
