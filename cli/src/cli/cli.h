#pragma once
// The command line of `orvane`: the records one invocation is read into,
// and the command tree that parses it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/parser.h"
#include "cli/wait_state.h"
#include "keys/keys.h"

namespace orvane::cli {

inline constexpr const char* VERSION = "0.0.2";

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
struct Ls {};
struct Tree { std::optional<std::string> ws; };
struct New { std::optional<std::string> name; };
struct Rename { std::string ws; std::string name; };
struct Stop { std::string ws; };
struct Rm { std::string ws; };
struct Attach { std::string ws; };
struct Detach { std::string ws; };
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
struct Ls { std::optional<std::string> ws; };
struct New {
  std::optional<std::string> ws;
  std::optional<std::string> cwd;
  std::optional<std::string> pane;
};
struct Close { std::string tab; };
struct Rename { std::string tab; std::string name; };
struct Move { std::string tab; std::uint64_t index = 0; };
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
struct Ls { std::optional<std::string> ws; bool all = false; };
struct Split { SplitArgs args; };
struct Close { std::vector<std::string> targets; bool orphans = false; };
}  // namespace pane_cmd

struct PaneCmd {
  using Ls = pane_cmd::Ls;
  using Split = pane_cmd::Split;
  using Close = pane_cmd::Close;
  std::variant<Ls, Split, Close> cmd;
};

namespace machine_cmd {
struct Ls {};
struct Connect { std::string profile; };
struct Disconnect { std::string machine; };
}  // namespace machine_cmd

struct MachineCmd {
  using Ls = machine_cmd::Ls;
  using Connect = machine_cmd::Connect;
  using Disconnect = machine_cmd::Disconnect;
  std::variant<Ls, Connect, Disconnect> cmd;
};

namespace server_cmd {
struct Start {};
struct Stop {};
struct Restart { bool hard = false; };
struct Status {};
struct Logs {};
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
struct Ls {};
struct Run { RunArgs args; };
struct New { std::optional<std::string> path; bool open = false; };
struct Split { SplitArgs args; };
struct Send { SendArgs args; };
struct Capture { CaptureArgs args; };
struct Procs { std::optional<std::string> target; };
struct Agents {};
struct Wait { WaitArgs args; };
struct Events {};
struct Status {};
struct Doctor {};
struct Ws { WsCmd cmd; };
struct Tab { TabCmd cmd; };
struct Pane { PaneCmd cmd; };
struct Machine { MachineCmd cmd; };
struct Server { ServerCmd cmd; };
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
  std::variant<Ls, Run, New, Split, Send, Capture, Procs, Agents, Wait, Events, Status, Doctor, Ws, Tab, Pane,
               Machine, Server>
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
