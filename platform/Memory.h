// Process-wide memory set-up for a program that runs once per request.
#pragma once

// True in builds under AddressSanitizer (GCC and clang spell it differently).
#if defined(__SANITIZE_ADDRESS__)
#define GRIDLARK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIDLARK_ASAN 1
#endif
#endif

namespace gridlark {

// Makes the heap grow in large steps and keeps freed memory for reuse
// instead of returning it, so that a large sheet costs few system calls.
// Call once at start-up, before a large load.
void PrepareHeapForLargeLoads();

}  // namespace gridlark
