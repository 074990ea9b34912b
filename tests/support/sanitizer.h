// VORN_ADDRESS_SANITIZER is defined in builds with AddressSanitizer, which reserves terabytes of
// address space at start: a test that limits the address space cannot run there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VORN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_ADDRESS_SANITIZER 1
#endif
#endif
