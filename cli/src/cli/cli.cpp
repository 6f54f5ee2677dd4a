#include "cli/cli.h"

#include <array>
#include <charconv>
#include <cstdlib>

#include <unistd.h>

#include "cli/values.h"
#include "output/stdio.h"
#include "orvane_core/base/file_io.h"

namespace orvane::cli {
namespace {

using parser::Arg;
using parser::ArgKind;
using parser::CommandSpec;
using parser::Matches;
using parser::flag;
using parser::option;
using parser::positional;
using parser::required;

// Defaults the program states as numbers become text once per process.
const std::string& interval_default() {
  static const std::string text = std::to_string(500);
  return text;
}

const std::string& ratio_default() {
  static const std::string text = [] {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, 0.5f);
    return std::string(buf, res.ptr);
  }();
  return text;
}

void split_args(CommandSpec& c) {
  c.args.push_back(positional("target", "%PANE", "Pane to split; defaults to $orvane_PANE inside a orvane shell"));
  Arg h = flag("horizontal", "horizontal", "Side by side: the new pane goes to the right");
  h.alias = "h";
  Arg v = flag("vertical", "vertical", "Stacked: the new pane goes below");
  v.alias = "v";
  c.args.push_back(std::move(h));
  c.args.push_back(std::move(v));
  Arg ratio = option("ratio", "ratio", "RATIO", "Share kept by the existing pane");
  ratio.defaults = {ratio_default()};
  ratio.reader = values::read_f32;
  c.args.push_back(std::move(ratio));
  c.one_of.push_back({"axis", {"horizontal", "vertical"}});
}

SplitArgs read_split(const Matches& m) {
  return SplitArgs{m.text("target"), m.flag("horizontal"), m.flag("vertical"), m.one<float>("ratio").value_or(0.5f)};
}

std::string send_long_about() {
  return "Types TEXT into the pane exactly as a keyboard would.\n\n"
         "--key sends a keystroke rather than characters, which is what a pane wants once something is already "
         "running in it: answering a prompt that only takes arrow keys, closing a TUI with escape, stopping a build "
         "with C-c. Repeat it for a sequence.\n\n"
         "--enter is shorthand for --key enter: it presses Enter after TEXT, or on its own when there is none, so "
         "`send %42 --enter` runs whatever is already typed in pane 42. An unmarked id is not a target for it — "
         "`send 83 --enter` is refused, because it reads just as much like typing 83 into your own pane; write %83 "
         "to mean the pane.\n\n"
         "Keys: " +
         keys::vocabulary() + ". Aliases: " + keys::alias_list() + ".";
}

// ---------------------------------------------------------------------------
// One table per level: {name, help, arguments, reader}. The parser's
// declaration and the reading of its result into the records both come from
// these tables.

template <class R>
struct Entry {
  std::string_view name;
  std::string_view about;
  void (*declare)(CommandSpec&);
  R (*read)(const Matches&);
};

void no_args(CommandSpec&) {}

template <class R, std::size_t N>
void add_subcommands(CommandSpec& group, const std::array<Entry<R>, N>& table) {
  group.subcommand_required = true;
  group.help_when_bare = true;
  for (const auto& e : table) {
    CommandSpec sub;
    sub.name = e.name;
    sub.about = e.about;
    e.declare(sub);
    group.subcommands.push_back(std::move(sub));
  }
}

template <class R, std::size_t N>
R read_sub(const Matches& m, const std::array<Entry<R>, N>& table) {
  for (const auto& e : table) {
    if (e.name == m.sub_name) return e.read(*m.sub);
  }
  std::abort();  // the parser only accepts names of the table
}

const std::array<Entry<WsCmd>, 8> WS_TABLE{{
    {"ls", "Every workspace on this machine", no_args, [](const Matches&) { return WsCmd{WsCmd::Ls{}}; }},
    {"tree", "One workspace as a tree: tabs, splits, panes",
     [](CommandSpec& c) { c.args.push_back(positional("ws", "WORKSPACE")); },
     [](const Matches& m) { return WsCmd{WsCmd::Tree{m.text("ws")}}; }},
    {"new", "Create an empty workspace", [](CommandSpec& c) { c.args.push_back(positional("name", "NAME")); },
     [](const Matches& m) { return WsCmd{WsCmd::New{m.text("name")}}; }},
    {"rename", "Name or rename a workspace",
     [](CommandSpec& c) {
       c.args.push_back(required("ws", "WORKSPACE"));
       c.args.push_back(required("name", "NAME"));
     },
     [](const Matches& m) { return WsCmd{WsCmd::Rename{*m.text("ws"), *m.text("name")}}; }},
    {"stop", "End the shells, keep the layout (not implemented yet)",
     [](CommandSpec& c) { c.args.push_back(required("ws", "WORKSPACE")); },
     [](const Matches& m) { return WsCmd{WsCmd::Stop{*m.text("ws")}}; }},
    {"rm", "Delete the workspace and hang up its panes",
     [](CommandSpec& c) { c.args.push_back(required("ws", "WORKSPACE")); },
     [](const Matches& m) { return WsCmd{WsCmd::Rm{*m.text("ws")}}; }},
    {"attach", "Become the workspace's controlling client",
     [](CommandSpec& c) { c.args.push_back(required("ws", "WORKSPACE")); },
     [](const Matches& m) { return WsCmd{WsCmd::Attach{*m.text("ws")}}; }},
    {"detach", "Let go without interrupting anything",
     [](CommandSpec& c) { c.args.push_back(required("ws", "WORKSPACE")); },
     [](const Matches& m) { return WsCmd{WsCmd::Detach{*m.text("ws")}}; }},
}};

const std::array<Entry<TabCmd>, 5> TAB_TABLE{{
    {"ls", "Tabs of a workspace", [](CommandSpec& c) { c.args.push_back(positional("ws", "WORKSPACE")); },
     [](const Matches& m) { return TabCmd{TabCmd::Ls{m.text("ws")}}; }},
    {"new", "Add a tab with a fresh shell, or around a pane already running",
     [](CommandSpec& c) {
       c.args.push_back(positional("ws", "WORKSPACE"));
       c.args.push_back(option("cwd", "cwd", "DIR", "Working directory for the tab's shell"));
       c.args.push_back(option("pane", "pane", "%PANE",
                               "Re-home a pane that is already running instead of spawning a shell — for the orphans "
                               "`orvane pane ls --all` lists. Defaults the workspace to the one the pane was spawned "
                               "for"));
     },
     [](const Matches& m) { return TabCmd{TabCmd::New{m.text("ws"), m.text("cwd"), m.text("pane")}}; }},
    {"close", "Close a tab and every pane in it", [](CommandSpec& c) { c.args.push_back(required("tab", "@TAB")); },
     [](const Matches& m) { return TabCmd{TabCmd::Close{*m.text("tab")}}; }},
    {"rename", "Name or rename a tab",
     [](CommandSpec& c) {
       c.args.push_back(required("tab", "@TAB"));
       c.args.push_back(required("name", "NAME"));
     },
     [](const Matches& m) { return TabCmd{TabCmd::Rename{*m.text("tab"), *m.text("name")}}; }},
    {"move", "Move a tab to another position in its workspace",
     [](CommandSpec& c) {
       c.args.push_back(required("tab", "@TAB"));
       Arg index = required("index", "INDEX");
       index.reader = values::read_u64;
       c.args.push_back(std::move(index));
     },
     [](const Matches& m) { return TabCmd{TabCmd::Move{*m.text("tab"), *m.one<std::uint64_t>("index")}}; }},
}};

const std::array<Entry<PaneCmd>, 3> PANE_TABLE{{
    {"ls", "Panes of a workspace, or of the whole machine",
     [](CommandSpec& c) {
       c.args.push_back(positional("ws", "WORKSPACE"));
       Arg all = flag("all", "all",
                      "Every pane the server runs, including ones no workspace holds (an interrupted `run` leaves "
                      "those behind)");
       all.conflicts_with = "ws";
       c.args.push_back(std::move(all));
     },
     [](const Matches& m) { return PaneCmd{PaneCmd::Ls{m.text("ws"), m.flag("all")}}; }},
    {"split", "Split a pane in two", split_args, [](const Matches& m) { return PaneCmd{PaneCmd::Split{read_split(m)}}; }},
    {"close", "Close panes; their shells are hung up",
     [](CommandSpec& c) {
       Arg targets = positional("targets", "%PANE", "Panes to close; defaults to $orvane_PANE");
       targets.multiple = true;
       c.args.push_back(std::move(targets));
       Arg orphans = flag("orphans", "orphans",
                          "Close every pane no workspace holds — what an interrupted `run` leaves behind. Lists them; "
                          "pass --json for the ids");
       orphans.conflicts_with = "targets";
       c.args.push_back(std::move(orphans));
     },
     [](const Matches& m) { return PaneCmd{PaneCmd::Close{m.texts("targets"), m.flag("orphans")}}; }},
}};

const std::array<Entry<MachineCmd>, 3> MACHINE_TABLE{{
    {"ls", "This machine and every linked remote", no_args,
     [](const Matches&) { return MachineCmd{MachineCmd::Ls{}}; }},
    {"connect", "Open a link to a machine from an SSH profile (not implemented yet)",
     [](CommandSpec& c) { c.args.push_back(required("profile", "PROFILE")); },
     [](const Matches& m) { return MachineCmd{MachineCmd::Connect{*m.text("profile")}}; }},
    // Its positional shares the id of the global machine option, which this
    // one level therefore does not offer.
    {"disconnect", "Drop the link; the remote server keeps running (not implemented yet)",
     [](CommandSpec& c) { c.args.push_back(required("machine", "MACHINE")); },
     [](const Matches& m) { return MachineCmd{MachineCmd::Disconnect{*m.text("machine")}}; }},
}};

const std::array<Entry<ServerCmd>, 5> SERVER_TABLE{{
    {"start", "Start the server on this machine", no_args,
     [](const Matches&) { return ServerCmd{ServerCmd::Start{}}; }},
    {"stop", "Stop the server; sessions end", no_args, [](const Matches&) { return ServerCmd{ServerCmd::Stop{}}; }},
    {"restart", "Restart in place; sessions keep running (--hard: stop, then start)",
     [](CommandSpec& c) { c.args.push_back(flag("hard", "hard", "Stop, then start — every session ends")); },
     [](const Matches& m) { return ServerCmd{ServerCmd::Restart{m.flag("hard")}}; }},
    {"status", "Version, uptime, panes, links", no_args, [](const Matches&) { return ServerCmd{ServerCmd::Status{}}; }},
    {"logs", "Tail the server log", no_args, [](const Matches&) { return ServerCmd{ServerCmd::Logs{}}; }},
}};

using CommandVariant = decltype(Command::cmd);

const std::array<Entry<CommandVariant>, 17> TOP_TABLE{{
    {"ls", "This machine on one screen (= orvane ws ls)", no_args,
     [](const Matches&) { return CommandVariant{Command::Ls{}}; }},
    {"run", "Start a pane running a command, stream it, pass through the exit code",
     [](CommandSpec& c) {
       c.args.push_back(flag("keep", "keep", "Keep the pane after the command exits"));
       c.args.push_back(option("cwd", "cwd", "DIR", "Working directory for the command"));
       c.args.push_back(option("ws", "ws", "WORKSPACE",
                               "Sets the pane's orvane_WS and, with --keep, the workspace the kept pane is filed "
                               "into; defaults to $orvane_WS inside a orvane shell"));
       Arg cmd = positional("cmd", "CMD", "The command, after `--`: orvane run -- npm test", true);
       cmd.multiple = true;
       cmd.after_dashes = true;
       c.args.push_back(std::move(cmd));
     },
     [](const Matches& m) {
       return CommandVariant{Command::Run{RunArgs{m.flag("keep"), m.text("cwd"), m.text("ws"), m.texts("cmd")}}};
     }},
    {"new", "Create a workspace and its first tab, print the id",
     [](CommandSpec& c) {
       c.args.push_back(positional("path", "PATH"));
       c.args.push_back(flag("open", "open", "Also open a window on it, if a GUI is running on this machine"));
     },
     [](const Matches& m) { return CommandVariant{Command::New{m.text("path"), m.flag("open")}}; }},
    {"split", "Split a pane (= orvane pane split)", split_args,
     [](const Matches& m) { return CommandVariant{Command::Split{read_split(m)}}; }},
    {"send", "Type text into a pane, or send it keystrokes with --key",
     [](CommandSpec& c) {
       c.long_about = send_long_about();
       c.args.push_back(positional("first", "%PANE|TEXT"));
       c.args.push_back(positional("second", "TEXT"));
       c.args.push_back(
           flag("enter", "enter", "Press Enter after the text, or on its own when there is none (= --key enter)"));
       Arg key = option("keys", "key", "KEY",
                        "Send a keystroke instead of text; repeat for a sequence (C-c, escape, up, enter, …). See "
                        "`orvane send --help`");
       key.multiple = true;
       key.reader = values::read_key;
       c.args.push_back(std::move(key));
     },
     [](const Matches& m) {
       return CommandVariant{
           Command::Send{SendArgs{m.text("first"), m.text("second"), m.flag("enter"), m.all<keys::Key>("keys")}}};
     }},
    {"capture",
     "Print a pane's output — as text with `--plain`, otherwise with its ANSI escapes intact, decoded as UTF-8 "
     "(invalid bytes become U+FFFD): the newest scrollback segment by default",
     [](CommandSpec& c) {
       c.args.push_back(positional("target", "%PANE", "Pane to read; defaults to $orvane_PANE inside a orvane shell"));
       c.args.push_back(flag("scrollback", "scrollback",
                             "Print the whole scrollback ring; the ring splits into segments on resize, and without "
                             "this flag only the last segment is printed (for a never-resized pane the two are "
                             "identical)"));
       c.args.push_back(flag("plain", "plain",
                             "Replay the output through a terminal and print the resulting text: no escapes, wrapped "
                             "lines rejoined, overwrites and cursor moves applied"));
       Arg tail = option("tail", "tail", "N", "Keep only the last N lines of the answer, the way `tail -n N` would");
       tail.reader = values::read_u64_from_1;
       c.args.push_back(std::move(tail));
     },
     [](const Matches& m) {
       return CommandVariant{Command::Capture{
           CaptureArgs{m.text("target"), m.flag("scrollback"), m.flag("plain"), m.one<std::uint64_t>("tail")}}};
     }},
    {"procs", "Processes and listening ports inside a pane",
     [](CommandSpec& c) { c.args.push_back(positional("target", "%PANE")); },
     [](const Matches& m) { return CommandVariant{Command::Procs{m.text("target")}}; }},
    {"agents", "Every agent on this machine: running, waiting for a reply, idle", no_args,
     [](const Matches&) { return CommandVariant{Command::Agents{}}; }},
    {"wait",
     "Block until a pane's agent needs input, finishes its turn, or the pane exits — the orchestration primitive: "
     "`orvane wait %3 && orvane capture %3 --plain`",
     [](CommandSpec& c) {
       c.args.push_back(positional("target", "%PANE", "Pane to watch; defaults to $orvane_PANE inside a orvane shell"));
       Arg until = option("until", "until", "STATE,…", "States that end the wait; `free` waits for a plain command to finish");
       until.multiple = true;
       until.delimiter = ',';
       until.defaults = {"waiting", "done", "exit"};
       until.possible = values::wait_state_values();
       until.reader = values::read_wait_state;
       c.args.push_back(std::move(until));
       Arg timeout = option("timeout", "timeout", "SECS",
                            "Give up after this many seconds, with exit code 124 (the `timeout(1)` convention, so "
                            "scripts can tell \"not yet\" from \"broken\")");
       timeout.reader = values::read_u64;
       c.args.push_back(std::move(timeout));
       c.args.push_back(flag("changed", "changed",
                             "Ignore the state the pane was already in — only wake on a state it moved into after the "
                             "wait began; with `free`, wait until something has actually run (use this after `send`)"));
       Arg interval = option("interval", "interval", "MS", "Poll every this many milliseconds");
       interval.defaults = {interval_default()};
       interval.reader = values::read_interval;
       c.args.push_back(std::move(interval));
     },
     [](const Matches& m) {
       return CommandVariant{Command::Wait{WaitArgs{m.text("target"), m.all<WaitState>("until"),
                                                    m.one<std::uint64_t>("timeout"), m.flag("changed"),
                                                    m.one<std::uint64_t>("interval").value_or(500)}}};
     }},
    {"events", "Stream server events, one per line (NDJSON with --json)", no_args,
     [](const Matches&) { return CommandVariant{Command::Events{}}; }},
    {"status", "Server health at a glance (= orvane server status)", no_args,
     [](const Matches&) { return CommandVariant{Command::Status{}}; }},
    {"doctor", "Check this install: socket, dialect, config, versions, agent hooks, links, context", no_args,
     [](const Matches&) { return CommandVariant{Command::Doctor{}}; }},
    {"ws", "Workspaces: the named trees of tabs and panes the server keeps alive",
     [](CommandSpec& c) { add_subcommands(c, WS_TABLE); },
     [](const Matches& m) { return CommandVariant{Command::Ws{read_sub(m, WS_TABLE)}}; }},
    {"tab", "Tabs within a workspace (@N addresses)", [](CommandSpec& c) { add_subcommands(c, TAB_TABLE); },
     [](const Matches& m) { return CommandVariant{Command::Tab{read_sub(m, TAB_TABLE)}}; }},
    {"pane", "Panes: the terminals themselves (%N addresses)", [](CommandSpec& c) { add_subcommands(c, PANE_TABLE); },
     [](const Matches& m) { return CommandVariant{Command::Pane{read_sub(m, PANE_TABLE)}}; }},
    {"machine", "Machines: this one plus every remote the server has a link to",
     [](CommandSpec& c) { add_subcommands(c, MACHINE_TABLE); },
     [](const Matches& m) { return CommandVariant{Command::Machine{read_sub(m, MACHINE_TABLE)}}; }},
    {"server", "The orvane-server process on this machine", [](CommandSpec& c) { add_subcommands(c, SERVER_TABLE); },
     [](const Matches& m) { return CommandVariant{Command::Server{read_sub(m, SERVER_TABLE)}}; }},
}};

constexpr std::string_view ROOT_LONG_ABOUT =
    "One name, three artifacts: this CLI, the orvane GUI (orvane-app), and\n"
    "orvane-server.\n"
    "\n"
    "The GUI and this CLI are both clients of the server on each machine —\n"
    "neither needs the other to be running. This CLI is built for coding\n"
    "agents: every verb is non-interactive, and --json makes the output\n"
    "machine-readable.\n"
    "\n"
    "An agent reaches the server through this binary, not through a wire\n"
    "protocol of its own. Inside a orvane shell, $orvane_CONFIG_DIR points at\n"
    "the server, and $orvane_PANE / $orvane_WS let the address-taking verbs run\n"
    "with no address given.";


}  // namespace

parser::CommandSpec Cli::command_tree() {
  CommandSpec root;
  root.name = "orvane";
  Arg machine = option("machine", "machine", "MACHINE", "Route to that machine over the local server's existing link");
  machine.short_name = 'm';
  machine.global = true;
  Arg json = flag("json", "json", "Machine-readable output, one JSON object per command");
  json.global = true;
  Arg quiet = flag("quiet", "quiet", "Quiet mode: no output on success", 'q');
  quiet.global = true;
  Arg path = positional("path", "PATH", "Launch or activate the GUI, opening a new tab at PATH if given");
  path.os_bytes = true;
  root.args = {std::move(machine), std::move(json), std::move(quiet), std::move(path)};
  for (const auto& e : TOP_TABLE) {
    CommandSpec sub;
    sub.name = e.name;
    sub.about = e.about;
    e.declare(sub);
    root.subcommands.push_back(std::move(sub));
  }
  root.version = VERSION;
  root.about = "A terminal workbench, from the command line";
  root.long_about = ROOT_LONG_ABOUT;
  return root;
}

tl::expected<Cli, parser::Stop> Cli::try_parse(const std::vector<std::string>& args) {
  auto matches = parser::parse(command_tree(), args);
  if (!matches) return tl::unexpected(std::move(matches).error());
  Cli cli;
  cli.machine = matches->text("machine");
  cli.json = matches->flag("json");
  cli.quiet = matches->flag("quiet");
  if (auto path = matches->text("path")) cli.path = std::filesystem::path(*path);
  if (matches->sub) {
    for (const auto& e : TOP_TABLE) {
      if (e.name != matches->sub_name) continue;
      std::string words = matches->sub_name;
      for (const Matches* m = matches->sub.get(); m && m->sub; m = m->sub.get()) words += " " + m->sub_name;
      cli.command = Command{e.read(*matches->sub), std::move(words)};
    }
  }
  return cli;
}

Cli Cli::parse(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto cli = try_parse(args);
  if (cli) return std::move(*cli);
  const auto& stop = cli.error();
  if (stop.to_stderr) {
    (void)orvane_core::base::write_all(STDERR_FILENO, stop.text);
  } else {
    stdio::out(stop.text);
  }
  std::exit(stop.status);
}

}  // namespace orvane::cli
