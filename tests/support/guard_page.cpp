/*
 * Maps whole pages and takes all access from the last one; Ok is false if either step fails.
 */
#include "guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

size_t GuardedBuffer::PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

GuardedBuffer::GuardedBuffer(size_t cbReadable) {
    const size_t cbPage = PageSize();
    // Rounds up, then adds the guard page: with 4096-byte pages, 5000 bytes map three pages.
    const size_t cbMap = ((cbReadable + cbPage - 1) / cbPage + 1) * cbPage;
    void *map = mmap(nullptr, cbMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    map_ = map;
    cbMap_ = cbMap;
    uint8_t *guard = static_cast<uint8_t *>(map) + cbMap - cbPage;
    if (mprotect(guard, cbPage, PROT_NONE) == 0) guard_ = guard;
}

GuardedBuffer::~GuardedBuffer() {
    if (map_) munmap(map_, cbMap_);
}
