// Whether this test process runs at the speed real-time audio is judged at. Under a sanitizer,
// valgrind or an emulator (qemu-user, for the ARM builds) the code runs several times slower, and
// on a busy machine the audio then has gaps and late callbacks that say nothing about the code.
// There a device test asserts only what slowness cannot disturb (no report, no crash, whole frames,
// nothing after deinit, nothing leaked); its judgements of timing and tone (pitch, power share,
// byte rate, latency, how long a call took) are made by the plain build.
#pragma once

#include <cstdlib>
#include <cstring>

// g++ says which sanitizer it builds with by macros, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QZV_TEST_UNDER_ASAN 1
#elif defined(__SANITIZE_THREAD__)
#define QZV_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZV_TEST_UNDER_ASAN 1
#elif __has_feature(thread_sanitizer)
#define QZV_TEST_UNDER_TSAN 1
#endif
#endif

namespace qzvtest {

// What slows this process down: "AddressSanitizer", "ThreadSanitizer", "valgrind" or
// "qemu-user" (whose test runs set QZV_TEST_SLOWDOWN=valgrind or =qemu), or nullptr.
inline const char* slowdown() {
#if defined(QZV_TEST_UNDER_ASAN)
    return "AddressSanitizer";
#elif defined(QZV_TEST_UNDER_TSAN)
    return "ThreadSanitizer";
#else
    const char* named = std::getenv("QZV_TEST_SLOWDOWN");
    if (named != nullptr && std::strcmp(named, "valgrind") == 0) {
        return "valgrind";
    }
    if (named != nullptr && std::strcmp(named, "qemu") == 0) {
        return "qemu-user";
    }
    return nullptr;
#endif
}

// Whether judgements of real-time audio hold here (the plain build, outside valgrind).
inline bool judgesRealTime() {
    return slowdown() == nullptr;
}

}  // namespace qzvtest
