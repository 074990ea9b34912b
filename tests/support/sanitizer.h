// VORN_SANITIZER_SHADOW is defined in builds with AddressSanitizer or ThreadSanitizer, which
// reserve terabytes of address space for their shadow memory at start: a test that limits the
// address space cannot run there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_SANITIZER_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_SANITIZER_SHADOW 1
#endif
#endif
