#pragma once
// Observe faults: replays that never end on their own, replays whose messages
// are cut off, and small replays that draw a vast screen. The client's bounds
// on collecting and replaying a capture are what stop them.

#include "faults.h"

namespace standin {

// Serves the replay of `fault` on `fd` until the client goes away or the
// mode closes; false when the mode is not one of these:
//   flood          snapshots of 1 MiB, one after another without a pause
//   drip [MS]      a snapshot announced at 1 MiB whose bytes come one every
//                  MS (100) milliseconds
//   whole-close    a snapshot "whole", then close between messages
//   cut-close      a snapshot "whole", half of a second one, then close
//   cut-stall      a snapshot "whole", then a snapshot announced at 64 MiB
//                  of which 3 bytes come, then nothing more
//   vast-repeat [BYTES]  a 65535 x 65535 window and a snapshot of BYTES
//                  (111,000) of rows "x" repeated 65535 times (REP)
//   vast-moves [BYTES]   the same window and a snapshot of BYTES (111,000)
//                  of rows holding one "x" in the last column
//   tiny-segments [BYTES] the same window and BYTES (750,000) of snapshots
//                  holding one "x" each
bool served_fault_replay(int fd, const Fault& fault);

}  // namespace standin
