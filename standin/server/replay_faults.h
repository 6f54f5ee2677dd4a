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
//   empty-segments [COUNT] COUNT (10,000,000) empty snapshots, then one
//                  holding "last"
//   control-bytes [MIB]  one snapshot of MIB (60) MiB of 0x01 bytes, each
//                  six bytes once escaped in JSON
//   edit-row [COUNT]     a window 65535 columns wide, a snapshot that fills
//                  its first row with "x", then COUNT (20,000) edits of that
//                  row, by turns deleting (DCH) and inserting (ICH) a
//                  character at its start and writing "x" there, so that
//                  the row is full again after each insertion
bool served_fault_replay(int fd, const Fault& fault);

}  // namespace standin
