#include "commands/procs.h"

#include "commands/command.h"
#include "commands/json_of.h"
#include "output/output.h"

namespace orvane::commands {
namespace {

namespace protocol = orvane_core::daemon::protocol;

std::optional<std::string> probe_note(const protocol::PortProbe& probe) {
  if (std::holds_alternative<protocol::PortProbe::Restricted>(probe.state)) {
    return "note: some processes here belong to another user; a probe running as you cannot see their sockets";
  }
  if (auto* unavailable = std::get_if<protocol::PortProbe::Unavailable>(&probe.state)) {
    return "note: could not check for listening ports (" + unavailable->detail + ")";
  }
  return std::nullopt;
}

}  // namespace

Result<Report> procs(const std::optional<std::string>& target, const address::Context& context,
                     backend::Backend& backend, Shown shown) {
  ORVANE_TRY_ASSIGN(std::uint64_t pane, target ? address::parse_pane(*target) : address::pane_from_env(context));
  ORVANE_TRY_ASSIGN(auto answer, backend.procs(pane));
  return procs_report(answer, shown);
}

Report procs_report(const protocol::PaneProcs& answer, Shown shown) {
  std::optional<std::string> note = probe_note(answer.probe);
  std::string text;
  if (shown == Shown::Json) {
    // Only the JSON is printed.
  } else if (answer.procs.empty() && answer.ports.empty()) {
    text = "nothing running in this pane\n";
    if (note) text += output::shown(*note) + "\n";
  } else {
    output::Table processes({"PID", "NAME", "FG"});
    std::string name;
    for (const auto& proc : answer.procs) {
      // The tree shows as indentation, two spaces a level.
      name.assign(2 * std::size_t{proc.depth}, ' ');
      name += proc.name;
      processes.add({std::to_string(proc.pid), name, proc.foreground ? "*" : ""});
    }
    text = processes.take_text();
    if (!answer.ports.empty()) {
      output::Table ports({"PORT", "PID", "NAME"});
      for (const auto& port : answer.ports) ports.add({std::to_string(port.port), std::to_string(port.pid), port.name});
      text += '\n';
      text += ports.take_text();
    }
    if (note) text += "\n" + output::shown(*note) + "\n";
  }
  if (shown == Shown::Text) return Report{std::move(text), {}};
  auto value = json_of(answer);
  // The answer was read from JSON, so it writes back; null only if that broke.
  return Report{std::move(text), value ? std::move(*value) : orvane_core::base::json::Value()};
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
