#pragma once
// Observe faults whose replay never ends on its own: the client's bounds on
// collecting a replay are what stops them.

#include "faults.h"

namespace standin {

// Serves the replay of `fault` on `fd` until the client goes away; false
// when the mode is not one of these:
//   flood       snapshots of 1 MiB, one after another without a pause
//   drip [MS]   a snapshot announced at 1 MiB whose bytes come one every
//               MS (100) milliseconds
bool endless_replay(int fd, const Fault& fault);

}  // namespace standin
