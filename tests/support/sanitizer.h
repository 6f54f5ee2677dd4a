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

// Whether a test runs its cases at full size: those that only reach a limit
// of size or work, or show that a cost grows no faster than it should. Under
// the sanitizers such a run takes minutes of a processor, and a starved
// stand-in can take longer to answer than the client waits. Those builds
// take the same paths at smaller sizes, and leave the full sizes to the
// optimised build.
#ifdef ORVANE_UNDER_SANITIZER
inline constexpr bool RUNS_AT_FULL_SIZE = false;
#else
inline constexpr bool RUNS_AT_FULL_SIZE = true;
#endif
