#pragma once
// Whether this build runs under a sanitizer. Sanitizers reserve address
// space of their own, so a test that limits a process's address space to
// provoke an allocation failure says nothing there.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVANE_UNDER_SANITIZER 1
#endif
#endif
