/*
 * Reports the server's status for `status` and `server status`. It sends one Status request to the
 * backend and renders the reply as a two-column table through output::render. The JSON is built
 * from the same reply. A failure in the render step is itself the command's result.
 */
#include "commands/status.h"

#include "commands/command.h"
#include "orvane_core/daemon/control_records.h"
#include "output/output.h"

namespace orvane::commands {

namespace control = orvane_core::daemon::control;
using orvane_core::base::Result;

Result<Report> status(backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto status, backend::ask<control::ReplyOk::Status>(backend, control::ControlRequest::Status{}));
  const auto& s = status.value;
  // The rows appear in the order they are added, and the uptime is shown in whole seconds with an
  // "s" suffix.
  ORVANE_TRY_ASSIGN(std::string text, output::render([&](output::Sink& out) {
                      out.table({"SERVER", ""}, [&](output::Rows& rows) {
                        rows.add({"pid", std::to_string(s.pid)});
                        rows.add({"uptime", std::to_string(s.uptime_secs) + "s"});
                        rows.add({"panes", std::to_string(s.panes)});
                        rows.add({"dialect", "control v" + std::to_string(s.control_version) + ", protocol v" +
                                                 std::to_string(s.protocol_version)});
                        rows.add({"build", s.build});
                        rows.add({"socket", s.socket});
                      });
                    }));
  // The text and the JSON come from the same reply, so the two always agree on pid, panes and
  // versions.
  return Report{std::move(text), control::server_status_value(s)};
}

}  // namespace orvane::commands

namespace orvane::cli {
namespace {

// `status` and `server status` are one command.
constexpr auto show_status = [](const auto&, const commands::Inputs& in) {
  return commands::reported(commands::status(in.backend));
};

}  // namespace

constinit const Entry<command::Status> command::Status::entry{
    "status", "Server health at a glance (= orvane server status)", show_status};

constinit const Entry<server_cmd::Status> server_cmd::Status::entry{"status", "Version, uptime, panes, links",
                                                                    show_status};

}  // namespace orvane::cli
