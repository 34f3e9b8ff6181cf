#pragma once
// Which sanitizer this translation unit is built with, for the few places that must step
// aside for one: custom allocators hide memory errors from AddressSanitizer, and oneTBB's
// uninstrumented scheduler hides its hand-overs between threads from ThreadSanitizer.

#if defined(__SANITIZE_ADDRESS__)
#define TABULON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABULON_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TABULON_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TABULON_TSAN 1
#endif
#endif

