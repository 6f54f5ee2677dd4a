#pragma once
// Waiting for something a test can observe: a file, a journal line, a state
// the server reports. The limit is generous on purpose: it only bounds a
// test that has already failed, and a starved machine may need most of it.

#include <chrono>
#include <functional>

namespace orvane_core::testing {

inline constexpr std::chrono::milliseconds OBSERVE_LIMIT{60'000};

// Asks `done` every `every` until it holds or `limit` has passed; whether it
// held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = OBSERVE_LIMIT,
                std::chrono::milliseconds every = std::chrono::milliseconds(20));

}  // namespace orvane_core::testing
