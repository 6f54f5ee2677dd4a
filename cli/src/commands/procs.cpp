/*
 * Shows what runs in one pane. The pane comes from the target address or from the calling shell's
 * context, the backend returns its processes and ports, and procs_report chooses JSON or text. The
 * text form is a process table indented by depth, then a port table when any port was found. A
 * note follows when the port probe was restricted or unavailable.
 */
#include "commands/procs.h"

#include "commands/command.h"
#include "commands/json_of.h"
#include "output/output.h"

namespace orvane::commands {
namespace {

namespace protocol = orvane_core::daemon::protocol;

std::optional<std::string> probe_note(const protocol::PortProbe& probe) {
  // Restricted and Unavailable each yield a note; any other probe state yields none.
  if (std::holds_alternative<protocol::PortProbe::Restricted>(probe.state)) {
    return "note: some processes here belong to another user; a probe running as you cannot see their sockets";
  }
  if (auto* unavailable = std::get_if<protocol::PortProbe::Unavailable>(&probe.state)) {
    return "note: could not check for listening ports (" + unavailable->detail + ")";
  }
  return std::nullopt;
}

void procs_text(output::Sink& out, const protocol::PaneProcs& answer) {
  const std::optional<std::string> note = probe_note(answer.probe);
  // With neither processes nor ports, one line replaces both tables, and a note is still printed
  // after it.
  if (answer.procs.empty() && answer.ports.empty()) {
    out.raw("nothing running in this pane\n");
  } else {
    out.table({"PID", "NAME", "FG"}, [&](output::Rows& rows) {
      std::string name;
      for (const auto& proc : answer.procs) {
        if (out.failed()) return;
        // The tree shows as indentation, two spaces a level.
        name.assign(2 * std::size_t{proc.depth}, ' ');
        name += proc.name;
        rows.add({std::to_string(proc.pid), name, proc.foreground ? "*" : ""});
      }
    });
    if (!answer.ports.empty()) {
      out.raw("\n");
      out.table({"PORT", "PID", "NAME"}, [&](output::Rows& rows) {
        for (const auto& port : answer.ports) {
          if (out.failed()) return;
          rows.add({std::to_string(port.port), std::to_string(port.pid), port.name});
        }
      });
    }
    // A blank line separates the tables from the note only when both are printed.
    if (note) out.raw("\n");
  }
  if (note) {
    out.shown(*note);
    out.raw("\n");
  }
}

}  // namespace

Result<Report> procs(const std::optional<std::string>& target, const address::Context& context,
                     backend::Backend& backend, Shown shown) {
  ORVANE_TRY_ASSIGN(std::uint64_t pane, target ? address::parse_pane(*target) : address::pane_from_env(context));
  ORVANE_TRY_ASSIGN(auto answer, backend.procs(pane));
  return procs_report(answer, shown);
}

Result<Report> procs_report(const protocol::PaneProcs& answer, Shown shown) {
  // The JSON mirrors the reply; the probe note is added only to the text form.
  if (shown == Shown::Json) return json_report(answer);
  Report report;
  ORVANE_TRY_ASSIGN(report.text, output::render([&](output::Sink& out) { procs_text(out, answer); }));
  return report;
}

}  // namespace orvane::commands

namespace orvane::cli {

constinit const Entry<command::Procs> command::Procs::entry{
    "procs", "Processes and listening ports inside a pane",
    [](parser::CommandSpec& c) { c.args.push_back(parser::positional("target", "%PANE")); },
    [](const parser::Matches& m) { return command::Procs{m.text("target")}; },
    [](const command::Procs& cmd, const commands::Inputs& in) {
      return commands::reported(commands::procs(cmd.target, in.context, in.backend, in.shown()));
    }};

}  // namespace orvane::cli
