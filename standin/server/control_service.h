#pragma once
// The control side: one connection from its HELLO to its end.

#include "orvane_core/base/fd.h"
#include "server.h"

namespace standin {

void serve_control_connection(Server& server, orvane_core::base::UniqueFd connection);

}  // namespace standin
