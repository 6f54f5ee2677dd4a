// The server's side of the request catalogue, apart from the client's side so
// that neither build unit instantiates every reader and writer at once.

#include "orvane_core/daemon/control_request.h"

namespace orvane_core::daemon::control {

base::Result<ControlRequest> request_from_json(std::string_view text) {
  return base::json::from_text<ControlRequest>(text);
}

void append_debug(std::string& out, const ControlRequest& request) { base::json::debug(out, request); }

std::string debug_text(const ControlRequest& request) {
  std::string out;
  append_debug(out, request);
  return out;
}

}  // namespace orvane_core::daemon::control
