// Buffers that end at a page that may not be read, for the tests of the fault
// guard: a read past the buffer's end faults just there. The sanitizers own
// the fault signals, so under them these tests skip.
//
//   TEST_F(MyTest, FaultInTheCall) {
//       QV_SKIP_UNDER_SANITIZERS();
//       GuardedBuffer buffer(cbReadable);
//       ASSERT_TRUE(buffer.Ok());
//       uint8_t *p = buffer.Tail(cb);  // the last cb readable bytes
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define QV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_UNDER_TSAN 1
#endif
#endif

#if defined(QV_UNDER_ASAN)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#if defined(QV_UNDER_TSAN)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// Skips the test in a sanitizer build: faults are theirs to report.
#define QV_SKIP_UNDER_SANITIZERS()                       \
    if (kUnderAddressSanitizer || kUnderThreadSanitizer) \
    GTEST_SKIP() << "the sanitizers own the fault signals"

// Readable pages for at least `cbReadable` bytes, then one page that may not be
// read. Unmapped when it goes.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t cbReadable);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    bool Ok() const { return guard_ != nullptr; }
    // The first byte that may not be read.
    uint8_t *Guard() const { return guard_; }
    // The last `cb` readable bytes, which end at the guard page.
    uint8_t *Tail(size_t cb) const { return guard_ - cb; }
    static size_t PageSize();

private:
    void *map_ = nullptr;
    size_t cbMap_ = 0;
    uint8_t *guard_ = nullptr;
};
