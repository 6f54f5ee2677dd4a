#pragma once

namespace orvane::cli {

// States whose arrival ends `orvane wait`; the first four follow the agent
// statuses in order.
enum class WaitState { Idle, Working, Waiting, Done, NoAgent, Free, Exit };

}  // namespace orvane::cli
