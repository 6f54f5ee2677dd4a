/*
 * Lists machines, and refuses link management from the command line. machine_ls asks the backend
 * for its routes once, then builds only the forms the caller will print. The text form is a table
 * whose first row is always the local machine, followed by one row per route. The JSON form wraps
 * the route list under a machines key. The connect and disconnect entries parse their one required
 * argument, but every invocation goes to the same refusal, which returns an Unsupported error.
 */
#include "commands/machine.h"

#include "commands/command.h"
#include "commands/json_of.h"
#include "orvane_core/daemon/control_records.h"
#include "output/output.h"

namespace orvane::commands {

namespace control = orvane_core::daemon::control;
using orvane_core::base::ErrorKind;
using orvane_core::base::Result;
using orvane_core::base::json::Value;

Result<Report> machine_ls(backend::Backend& backend, Shown shown) {
  // One Routes request supplies every row after the local one, and it is made for text and JSON
  // output alike.
  ORVANE_TRY_ASSIGN(auto routes, backend::ask<control::ReplyOk::Routes>(backend, control::ControlRequest::Routes{}));
  Report report;
  // Shown::Json skips the table and Shown::Text skips the JSON, so each form is built only when it
  // will be printed.
  if (shown != Shown::Json) {
    ORVANE_TRY_ASSIGN(report.text, output::render([&](output::Sink& out) {
                        out.table({"MACHINE", "KIND", "CONNECTED"}, [&](output::Rows& rows) {
                          // The local machine is listed first and unconditionally, so an empty
                          // route list still yields one row.
                          rows.add({"local", "local", "yes"});
                          for (const auto& link : routes.value) {
                            // Stops adding rows as soon as the sink reports that it has failed.
                            if (out.failed()) return;
                            rows.add({link.key, link.kind, link.connected ? "yes" : "no"});
                          }
                        });
                      }));
  }
  if (shown != Shown::Text) {
    // The route list is serialized straight from the reply and wrapped, giving text of the form
    // {"machines":[...]} without building a JSON tree.
    ORVANE_TRY_ASSIGN(report.json_text, json_text_of(routes.value, R"({"machines":)", "}"));
  }
  return report;
}

orvane_core::base::Error machine_links_refused() {
  // The kind is Unsupported, and the message points the user to the GUI instead.
  return orvane_core::base::Error(
      ErrorKind::Unsupported,
      "managing machine links from the CLI is not implemented yet — use the GUI's connection manager for now");
}

}  // namespace orvane::commands

namespace orvane::cli {
namespace {

// machine connect and disconnect: refused, whatever the argument.
constexpr auto refuse_link = [](const auto&, const commands::Inputs&) -> orvane_core::base::Result<commands::Outcome> {
  return orvane_core::base::fail(commands::machine_links_refused());
};

}  // namespace

constinit const GroupEntry command::Machine::entry{"machine",
                                                   "Machines: this one plus every remote the server has a link to"};

constinit const Entry<machine_cmd::Ls> machine_cmd::Ls::entry{
    "ls", "This machine and every linked remote", [](const machine_cmd::Ls&, const commands::Inputs& in) {
      return commands::reported(commands::machine_ls(in.backend, in.shown()));
    }};

// The profile is parsed and stored, but the run step is refuse_link, which never looks at it.
constinit const Entry<machine_cmd::Connect> machine_cmd::Connect::entry{
    "connect", "Open a link to a machine from an SSH profile (not implemented yet)",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("profile", "PROFILE")); },
    [](const parser::Matches& m) { return machine_cmd::Connect{*m.text("profile")}; }, refuse_link};

// Its positional shares the id of the global machine option, which this one
// level therefore does not offer.
constinit const Entry<machine_cmd::Disconnect> machine_cmd::Disconnect::entry{
    "disconnect", "Drop the link; the remote server keeps running (not implemented yet)",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("machine", "MACHINE")); },
    [](const parser::Matches& m) { return machine_cmd::Disconnect{*m.text("machine")}; }, refuse_link};

}  // namespace orvane::cli
