#pragma once
// The command line of `orvane`: the records one invocation is read into,
// and the command tree that parses it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/parser.h"
#include "cli/wait_state.h"
#include "keys/keys.h"
#include "orvane_core/base/error.h"

namespace orvane::commands {
struct Inputs;
struct Outcome;
}  // namespace orvane::commands

namespace orvane::cli {

inline constexpr const char* VERSION = "0.0.2";

// Never defined: an entry built without one of its functions calls it, and
// the compiler refuses the call, as an entry is only ever built at compile
// time.
void command_entry_without_behaviour();

// One command of the tree, declared once beside its behaviour (in the
// command's own file): its word and help line, its arguments, how the
// parser's result becomes its record, and what it does. Each record below
// names its entry, and dispatch goes through it, so a record without an
// entry, or an entry without a behaviour, does not build.
template <class Record>
struct Entry {
  using Declare = void (*)(parser::CommandSpec&);
  using Read = Record (*)(const parser::Matches&);
  using Run = orvane_core::base::Result<commands::Outcome> (*)(const Record&, const commands::Inputs&);

  // A command without arguments.
  consteval Entry(std::string_view name, std::string_view about, Run run)
      : Entry(
            name, about, [](parser::CommandSpec&) {}, [](const parser::Matches&) { return Record{}; }, run) {}
  consteval Entry(std::string_view name, std::string_view about, Declare declare, Read read, Run run)
      : name(name), about(about), declare(declare), read(read), run(run) {
    if (declare == nullptr || read == nullptr || run == nullptr) command_entry_without_behaviour();
  }

  std::string_view name;
  std::string_view about;
  Declare declare;
  Read read;
  Run run;
};

// A command that only holds commands: its word and help line. Its commands
// are the alternatives of its record, in the order of its help screen.
struct GroupEntry {
  std::string_view name;
  std::string_view about;
};

template <class T>
inline constexpr bool is_group = std::is_same_v<decltype(T::entry), const GroupEntry>;

struct SplitArgs {
  std::optional<std::string> target;
  bool horizontal = false;
  bool vertical = false;
  float ratio = 0.5f;
};

struct RunArgs {
  bool keep = false;
  std::optional<std::string> cwd;
  std::optional<std::string> ws;
  std::vector<std::string> cmd;
};

struct SendArgs {
  std::optional<std::string> first;
  std::optional<std::string> second;
  bool enter = false;
  std::vector<keys::Key> keys;
};

struct CaptureArgs {
  std::optional<std::string> target;
  bool scrollback = false;
  bool plain = false;
  std::optional<std::uint64_t> tail;
};

struct WaitArgs {
  std::optional<std::string> target;
  std::vector<WaitState> until;
  std::optional<std::uint64_t> timeout;
  bool changed = false;
  std::uint64_t interval = 500;
};

namespace ws_cmd {
struct Ls {
  static const Entry<Ls> entry;
};
struct Tree {
  std::optional<std::string> ws;
  static const Entry<Tree> entry;
};
struct New {
  std::optional<std::string> name;
  static const Entry<New> entry;
};
struct Rename {
  std::string ws;
  std::string name;
  static const Entry<Rename> entry;
};
struct Stop {
  std::string ws;
  static const Entry<Stop> entry;
};
struct Rm {
  std::string ws;
  static const Entry<Rm> entry;
};
struct Attach {
  std::string ws;
  static const Entry<Attach> entry;
};
struct Detach {
  std::string ws;
  static const Entry<Detach> entry;
};
}  // namespace ws_cmd

struct WsCmd {
  using Ls = ws_cmd::Ls;
  using Tree = ws_cmd::Tree;
  using New = ws_cmd::New;
  using Rename = ws_cmd::Rename;
  using Stop = ws_cmd::Stop;
  using Rm = ws_cmd::Rm;
  using Attach = ws_cmd::Attach;
  using Detach = ws_cmd::Detach;
  std::variant<Ls, Tree, New, Rename, Stop, Rm, Attach, Detach> cmd;
};

namespace tab_cmd {
struct Ls {
  std::optional<std::string> ws;
  static const Entry<Ls> entry;
};
struct New {
  std::optional<std::string> ws;
  std::optional<std::string> cwd;
  std::optional<std::string> pane;
  static const Entry<New> entry;
};
struct Close {
  std::string tab;
  static const Entry<Close> entry;
};
struct Rename {
  std::string tab;
  std::string name;
  static const Entry<Rename> entry;
};
struct Move {
  std::string tab;
  std::uint64_t index = 0;
  static const Entry<Move> entry;
};
}  // namespace tab_cmd

struct TabCmd {
  using Ls = tab_cmd::Ls;
  using New = tab_cmd::New;
  using Close = tab_cmd::Close;
  using Rename = tab_cmd::Rename;
  using Move = tab_cmd::Move;
  std::variant<Ls, New, Close, Rename, Move> cmd;
};

namespace pane_cmd {
struct Ls {
  std::optional<std::string> ws;
  bool all = false;
  static const Entry<Ls> entry;
};
struct Split {
  SplitArgs args;
  static const Entry<Split> entry;
};
struct Close {
  std::vector<std::string> targets;
  bool orphans = false;
  static const Entry<Close> entry;
};
}  // namespace pane_cmd

struct PaneCmd {
  using Ls = pane_cmd::Ls;
  using Split = pane_cmd::Split;
  using Close = pane_cmd::Close;
  std::variant<Ls, Split, Close> cmd;
};

namespace machine_cmd {
struct Ls {
  static const Entry<Ls> entry;
};
struct Connect {
  std::string profile;
  static const Entry<Connect> entry;
};
struct Disconnect {
  std::string machine;
  static const Entry<Disconnect> entry;
};
}  // namespace machine_cmd

struct MachineCmd {
  using Ls = machine_cmd::Ls;
  using Connect = machine_cmd::Connect;
  using Disconnect = machine_cmd::Disconnect;
  std::variant<Ls, Connect, Disconnect> cmd;
};

namespace server_cmd {
struct Start {
  static const Entry<Start> entry;
};
struct Stop {
  static const Entry<Stop> entry;
};
struct Restart {
  bool hard = false;
  static const Entry<Restart> entry;
};
struct Status {
  static const Entry<Status> entry;
};
struct Logs {
  static const Entry<Logs> entry;
};
}  // namespace server_cmd

struct ServerCmd {
  using Start = server_cmd::Start;
  using Stop = server_cmd::Stop;
  using Restart = server_cmd::Restart;
  using Status = server_cmd::Status;
  using Logs = server_cmd::Logs;
  std::variant<Start, Stop, Restart, Status, Logs> cmd;
};

namespace command {
struct Ls {
  static const Entry<Ls> entry;
};
struct Run {
  RunArgs args;
  static const Entry<Run> entry;
};
struct New {
  std::optional<std::string> path;
  bool open = false;
  static const Entry<New> entry;
};
struct Split {
  SplitArgs args;
  static const Entry<Split> entry;
};
struct Send {
  SendArgs args;
  static const Entry<Send> entry;
};
struct Capture {
  CaptureArgs args;
  static const Entry<Capture> entry;
};
struct Procs {
  std::optional<std::string> target;
  static const Entry<Procs> entry;
};
struct Agents {
  static const Entry<Agents> entry;
};
struct Wait {
  WaitArgs args;
  static const Entry<Wait> entry;
};
struct Events {
  static const Entry<Events> entry;
};
struct Status {
  static const Entry<Status> entry;
};
struct Doctor {
  static const Entry<Doctor> entry;
};
struct Ws {
  WsCmd cmd;
  static const GroupEntry entry;
};
struct Tab {
  TabCmd cmd;
  static const GroupEntry entry;
};
struct Pane {
  PaneCmd cmd;
  static const GroupEntry entry;
};
struct Machine {
  MachineCmd cmd;
  static const GroupEntry entry;
};
struct Server {
  ServerCmd cmd;
  static const GroupEntry entry;
};
}  // namespace command

// One variant per top-level command, in the order of the help screen.
struct Command {
  using Ls = command::Ls;
  using Run = command::Run;
  using New = command::New;
  using Split = command::Split;
  using Send = command::Send;
  using Capture = command::Capture;
  using Procs = command::Procs;
  using Agents = command::Agents;
  using Wait = command::Wait;
  using Events = command::Events;
  using Status = command::Status;
  using Doctor = command::Doctor;
  using Ws = command::Ws;
  using Tab = command::Tab;
  using Pane = command::Pane;
  using Machine = command::Machine;
  using Server = command::Server;
  std::variant<Ls, Run, New, Split, Send, Capture, Procs, Agents, Wait, Events, Status, Doctor, Ws, Tab, Pane, Machine,
               Server>
      cmd;
  // The command words as typed: "ls", "ws rm", "pane split".
  std::string words;
};

struct Cli {
  std::optional<std::string> machine;
  bool json = false;
  bool quiet = false;
  std::optional<std::filesystem::path> path;  // operating-system bytes
  std::optional<Command> command;

  // Parses the arguments after the program's name; help, version and usage
  // errors come back as what to print and the status to end with.
  static tl::expected<Cli, parser::Stop> try_parse(const std::vector<std::string>& args);
  // The same for the process's own arguments; help, version and usage
  // errors print and end the process here.
  static Cli parse(int argc, char** argv);
  // The whole command tree, built anew on each call.
  static parser::CommandSpec command_tree();
};

}  // namespace orvane::cli
