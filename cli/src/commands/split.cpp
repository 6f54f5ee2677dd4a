/*
 * Splits a pane for both `split` and `pane split`. split takes the pane from the argument or the
 * calling shell and fetches the layout to find the pane's workspace and last known directory. It
 * then starts a fresh shell through the backend, and only after that asks the server to place the
 * shell beside the pane. The command prints the new pane as "%<id>" and returns it as JSON. The
 * CLI part defines the arguments both commands share.
 */
#include "commands/split.h"

#include <charconv>

#include "cli/values.h"
#include "commands/command.h"
#include "commands/steps.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;
namespace machine = orvane_core::core::machine;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::base::Result;

// Linear scan of the layout's pane records. It returns nullopt when no record has the id, and the
// shell is then started with no directory.
std::optional<std::string> last_known_cwd(const machine::Machine& layout, std::uint64_t pane) {
  for (const auto& record : layout.panes) {
    if (record.id == pane) return record.cwd;
  }
  return std::nullopt;
}

}  // namespace

Result<Report> split(const cli::SplitArgs& args, const address::Context& context, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(std::uint64_t pane,
                    args.target ? address::parse_pane(*args.target) : address::pane_from_env(context));
  ORVANE_TRY_ASSIGN(machine::Machine layout, fetch_machine(backend));
  const machine::Workspace* ws = workspace_holding(layout, pane);
  // A pane that no workspace holds is reported NotFound before any shell is started.
  if (ws == nullptr) {
    return fail(ErrorKind::NotFound,
                "no pane %" + std::to_string(pane) + " on this machine — `orvane pane ls` lists them");
  }
  const machine::WorkspaceId id = ws->id;
  std::optional<std::string> cwd = last_known_cwd(layout, pane);
  // The shell is started first so that its id and directory can go into the seed of the split
  // request.
  ORVANE_TRY_ASSIGN(std::uint64_t fresh, backend.spawn_shell(id, cwd));
  // Without --horizontal the split is vertical, so giving neither flag stacks the new pane below.
  const machine::Axis axis = args.horizontal ? machine::Axis::Horizontal : machine::Axis::Vertical;
  // The new pane takes the second side.
  control::ControlRequest::PaneSplit request{id, pane, axis, args.ratio, seed_of(fresh, cwd), false};
  ORVANE_TRY(backend::ask_any(backend, std::move(request)));

  json::Value value = json::Value::object();
  value.push("pane", json::Value::u64(fresh));
  return Report{"%" + std::to_string(fresh), std::move(value)};
}

}  // namespace orvane::commands

namespace orvane::cli {
namespace {

// A default the program states as a number becomes text once per process.
const std::string& ratio_default() {
  // Formats the float with to_chars once, so the help shows the same value read_split falls back
  // to; 0.5f becomes "0.5".
  static const std::string text = [] {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, 0.5f);
    return std::string(buf, res.ptr);
  }();
  return text;
}

// `split` and `pane split` take the same arguments.
void split_args(parser::CommandSpec& c) {
  c.args.push_back(
      parser::positional("target", "%PANE", "Pane to split; defaults to $orvane_PANE inside a orvane shell"));
  parser::Arg h = parser::flag("horizontal", "horizontal", "Side by side: the new pane goes to the right");
  h.alias = "h";
  parser::Arg v = parser::flag("vertical", "vertical", "Stacked: the new pane goes below");
  v.alias = "v";
  c.args.push_back(std::move(h));
  c.args.push_back(std::move(v));
  parser::Arg ratio = parser::option("ratio", "ratio", "RATIO", "Share kept by the existing pane");
  ratio.defaults = {ratio_default()};
  ratio.reader = values::read_f32;
  c.args.push_back(std::move(ratio));
  // Groups the two axis flags under one constraint named "axis".
  c.one_of.push_back({"axis", {"horizontal", "vertical"}});
}

SplitArgs read_split(const parser::Matches& m) {
  // The ratio falls back to 0.5 when the matches hold none, which is the value stated as the
  // default in the help.
  return SplitArgs{m.text("target"), m.flag("horizontal"), m.flag("vertical"), m.one<float>("ratio").value_or(0.5f)};
}

// `split` and `pane split` are one command.
constexpr auto split_pane = [](const auto& cmd, const commands::Inputs& in) {
  return commands::reported(commands::split(cmd.args, in.context, in.backend));
};

}  // namespace

constinit const Entry<command::Split> command::Split::entry{
    "split", "Split a pane (= orvane pane split)", split_args,
    [](const parser::Matches& m) { return command::Split{read_split(m)}; }, split_pane};

constinit const Entry<pane_cmd::Split> pane_cmd::Split::entry{
    "split", "Split a pane in two", split_args, [](const parser::Matches& m) { return pane_cmd::Split{read_split(m)}; },
    split_pane};

}  // namespace orvane::cli
