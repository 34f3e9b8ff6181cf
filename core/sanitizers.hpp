#pragma once
// Which sanitizer this translation unit is built with, for the few places that must step
// aside for one (custom allocators hide memory errors from AddressSanitizer).

#if defined(__SANITIZE_ADDRESS__)
#define TABULON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABULON_ASAN 1
#endif
#endif
