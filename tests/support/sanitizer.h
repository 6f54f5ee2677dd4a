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

// Whether a test runs its cases that only reach a limit of size or work:
// such a run takes minutes of a processor under the sanitizers. Those builds
// take the same paths at the smaller sizes, and leave reaching the limit
// itself to the optimised build.
#ifdef ORVANE_UNDER_SANITIZER
inline constexpr bool REACHES_LIMITS_OF_SIZE = false;
#else
inline constexpr bool REACHES_LIMITS_OF_SIZE = true;
#endif
