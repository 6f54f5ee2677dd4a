#pragma once
// Routes: a connection whose first frame is a route request is answered with
// the scripted prompts, then an acknowledgement, then forwarded byte for byte
// to the pane socket of the stand-in instance that the "links" file of the
// configuration directory names for the target's host (one "HOST DIR" pair a
// line). Prompts come from the file "route-prompts", one JSON payload a line.

#include <vector>

#include "orvane_core/base/fd.h"
#include "server.h"

namespace standin {

void serve_route(Server& server, orvane_core::base::UniqueFd connection, std::vector<std::uint8_t> header);

}  // namespace standin
