#pragma once
// The pane side: one connection's requests, from its first frame to its end.

#include "orvane_core/base/fd.h"
#include "server.h"

namespace standin {

void serve_pane_connection(Server& server, orvane_core::base::UniqueFd connection);

}  // namespace standin
