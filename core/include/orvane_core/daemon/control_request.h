/*
 * Catalogues the requests a client sends on a control connection. Each type in `request` declares
 * its JSON record with one field per member. The ORVANE_CONTROL_REQUESTS list names every request
 * once with its message name, wire tag and default deadline in seconds. ControlRequest expands
 * that list into member aliases, the variant `req` and its JSON alternatives, so the list's order
 * is the variant's order. Adding a request means adding its struct here and one list row. The same
 * records serve both directions: to_json encodes and request_from_json decodes, and split ratios
 * are read through read_ratio.
 */
#pragma once
// The requests a client makes on a control connection: their JSON texts, debug
// texts and default deadlines. A client encodes them; a server (the stand-in)
// decodes them with the same catalogue.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/one_of.h"
#include "orvane_core/base/record.h"
#include "orvane_core/core/machine.h"

namespace orvane_core::daemon::control {

using core::machine::Axis;
using core::machine::PaneSeed;
using core::machine::Side;
using core::machine::TabId;
using core::machine::WorkspaceId;

// A split ratio: a number, or null for one that was not finite when written.
base::Status read_ratio(const base::json::Value& v, float& out, const base::json::ReadContext& cx);

namespace request {

using base::json::field;
using base::json::record;

// Carries no fields. is_ping detects it, and its default deadline is 5 seconds.
struct Ping {};
// root is optional and may be left out; dir is always present.
struct ReadDir {
  std::string dir;
  std::optional<std::string> root;
  static constexpr auto json_record() {
    using R = ReadDir;
    return record<R>("ReadDir", field("dir", &R::dir), field("root", &R::root));
  }
};
struct Stat {
  std::string path;
  static constexpr auto json_record() {
    using R = Stat;
    return record<R>("Stat", field("path", &R::path));
  }
};
struct Exists {
  std::string path;
  static constexpr auto json_record() {
    using R = Exists;
    return record<R>("Exists", field("path", &R::path));
  }
};
struct Canonicalize {
  std::string path;
  static constexpr auto json_record() {
    using R = Canonicalize;
    return record<R>("Canonicalize", field("path", &R::path));
  }
};
// max_bytes defaults to 0 in a default-constructed request, so a sender sets it explicitly. Its
// deadline is 30 seconds, among the longest in the list.
struct ReadFile {
  std::string path;
  std::uint64_t max_bytes = 0;
  static constexpr auto json_record() {
    using R = ReadFile;
    return record<R>("ReadFile", field("path", &R::path), field("max_bytes", &R::max_bytes));
  }
};
// Every search bound is a plain integer that starts at 0 when the request is default-constructed;
// show_hidden starts false.
struct Search {
  std::vector<std::string> roots;
  std::string query;
  std::uint64_t limit = 0;
  std::uint64_t max_dirs = 0;
  bool show_hidden = false;
  static constexpr auto json_record() {
    using R = Search;
    return record<R>("Search", field("roots", &R::roots), field("query", &R::query), field("limit", &R::limit),
                     field("max_dirs", &R::max_dirs), field("show_hidden", &R::show_hidden));
  }
};
// Only the path travels in the JSON. As is_write_file notes, the contents go as the frame's blob,
// which may be empty.
struct WriteFile {
  std::string path;
  static constexpr auto json_record() {
    using R = WriteFile;
    return record<R>("WriteFile", field("path", &R::path));
  }
};
struct CreateFileNew {
  std::string path;
  static constexpr auto json_record() {
    using R = CreateFileNew;
    return record<R>("CreateFileNew", field("path", &R::path));
  }
};
// recursive defaults to false, so a default request asks for a single directory level.
struct CreateDir {
  std::string path;
  bool recursive = false;
  static constexpr auto json_record() {
    using R = CreateDir;
    return record<R>("CreateDir", field("path", &R::path), field("recursive", &R::recursive));
  }
};
// Both paths are required, and JSON keeps them in the order from, then to.
struct Rename {
  std::string from;
  std::string to;
  static constexpr auto json_record() {
    using R = Rename;
    return record<R>("Rename", field("from", &R::from), field("to", &R::to));
  }
};
// recursive defaults to false, as in CreateDir.
struct Remove {
  std::string path;
  bool recursive = false;
  static constexpr auto json_record() {
    using R = Remove;
    return record<R>("Remove", field("path", &R::path), field("recursive", &R::recursive));
  }
};
struct RepoRoot {
  std::string path;
  static constexpr auto json_record() {
    using R = RepoRoot;
    return record<R>("RepoRoot", field("path", &R::path));
  }
};
// Runs with a working directory and an argument list. The default deadline of 20 seconds is shared
// with GitStream.
struct Git {
  std::string cwd;
  std::vector<std::string> args;
  static constexpr auto json_record() {
    using R = Git;
    return record<R>("Git", field("cwd", &R::cwd), field("args", &R::args));
  }
};
// Like Git, but with a leading id field chosen by the sender.
struct GitStream {
  std::uint64_t id = 0;
  std::string cwd;
  std::vector<std::string> args;
  static constexpr auto json_record() {
    using R = GitStream;
    return record<R>("GitStream", field("id", &R::id), field("cwd", &R::cwd), field("args", &R::args));
  }
};
// An empty request. It is distinct from reply::Shells, which carries the inventory back.
struct Shells {};
// Opens with a list of directories and carries no id of its own.
struct WatchOpen {
  std::vector<std::string> dirs;
  static constexpr auto json_record() {
    using R = WatchOpen;
    return record<R>("WatchOpen", field("dirs", &R::dirs));
  }
};
// WatchSet and WatchClose both name an existing watch by its numeric id. WatchSet also replaces
// the directory list.
struct WatchSet {
  std::uint64_t id = 0;
  std::vector<std::string> dirs;
  static constexpr auto json_record() {
    using R = WatchSet;
    return record<R>("WatchSet", field("id", &R::id), field("dirs", &R::dirs));
  }
};
struct WatchClose {
  std::uint64_t id = 0;
  static constexpr auto json_record() {
    using R = WatchClose;
    return record<R>("WatchClose", field("id", &R::id));
  }
};
// Takes the workspace as a plain string, unlike the workspace requests below that use WorkspaceId.
struct WorkspaceAttach {
  std::string id;
  static constexpr auto json_record() {
    using R = WorkspaceAttach;
    return record<R>("WorkspaceAttach", field("id", &R::id));
  }
};
struct WorkspaceDetach {
  std::string id;
  static constexpr auto json_record() {
    using R = WorkspaceDetach;
    return record<R>("WorkspaceDetach", field("id", &R::id));
  }
};
// Both fields are optional, and they have the same shape as event::GuiOpen in the event catalogue.
struct GuiOpen {
  std::optional<std::string> path;
  std::optional<WorkspaceId> workspace;
  static constexpr auto json_record() {
    using R = GuiOpen;
    return record<R>("GuiOpen", field("path", &R::path), field("workspace", &R::workspace));
  }
};
// Carries no fields, since it asks for the whole tree.
struct MachineGet {};
struct WorkspaceTree {
  WorkspaceId workspace;
  static constexpr auto json_record() {
    using R = WorkspaceTree;
    return record<R>("WorkspaceTree", field("workspace", &R::workspace));
  }
};
// Both the name and the workspace id are optional, so an empty object is a valid request.
struct WorkspaceCreate {
  std::optional<std::string> name;
  std::optional<WorkspaceId> workspace;
  static constexpr auto json_record() {
    using R = WorkspaceCreate;
    return record<R>("WorkspaceCreate", field("name", &R::name), field("workspace", &R::workspace));
  }
};
// name is optional, so a rename request may carry no name.
struct WorkspaceRename {
  WorkspaceId workspace;
  std::optional<std::string> name;
  static constexpr auto json_record() {
    using R = WorkspaceRename;
    return record<R>("WorkspaceRename", field("workspace", &R::workspace), field("name", &R::name));
  }
};
// folder is the one std::filesystem::path in the catalogue, and the only field whose encoding can
// fail. Per to_json, encoding fails when the path is not UTF-8. folder may also be absent.
struct WorkspaceSetFolder {
  WorkspaceId workspace;
  std::optional<std::filesystem::path> folder;
  static constexpr auto json_record() {
    using R = WorkspaceSetFolder;
    return record<R>("WorkspaceSetFolder", field("workspace", &R::workspace), field("folder", &R::folder));
  }
};
struct WorkspaceRemove {
  WorkspaceId workspace;
  static constexpr auto json_record() {
    using R = WorkspaceRemove;
    return record<R>("WorkspaceRemove", field("workspace", &R::workspace));
  }
};
struct WorkspaceTouch {
  WorkspaceId workspace;
  static constexpr auto json_record() {
    using R = WorkspaceTouch;
    return record<R>("WorkspaceTouch", field("workspace", &R::workspace));
  }
};
// Names both the workspace and the tab within it.
struct WorkspaceSetActiveTab {
  WorkspaceId workspace;
  TabId tab;
  static constexpr auto json_record() {
    using R = WorkspaceSetActiveTab;
    return record<R>("WorkspaceSetActiveTab", field("workspace", &R::workspace), field("tab", &R::tab));
  }
};
// at is an optional position index and tab an optional TabId. The pane seed is always required.
// JSON field order is workspace, at, pane, tab.
struct TabCreate {
  WorkspaceId workspace;
  std::optional<std::uint64_t> at;
  PaneSeed pane;
  std::optional<TabId> tab;
  static constexpr auto json_record() {
    using R = TabCreate;
    return record<R>("TabCreate", field("workspace", &R::workspace), field("at", &R::at), field("pane", &R::pane),
                     field("tab", &R::tab));
  }
};
// TabClose, TabRename, TabMove and TabSetGroup all locate their tab by workspace plus TabId.
struct TabClose {
  WorkspaceId workspace;
  TabId tab;
  static constexpr auto json_record() {
    using R = TabClose;
    return record<R>("TabClose", field("workspace", &R::workspace), field("tab", &R::tab));
  }
};
struct TabRename {
  WorkspaceId workspace;
  TabId tab;
  std::optional<std::string> name;
  static constexpr auto json_record() {
    using R = TabRename;
    return record<R>("TabRename", field("workspace", &R::workspace), field("tab", &R::tab), field("name", &R::name));
  }
};
// to is a plain index that defaults to 0.
struct TabMove {
  WorkspaceId workspace;
  TabId tab;
  std::uint64_t to = 0;
  static constexpr auto json_record() {
    using R = TabMove;
    return record<R>("TabMove", field("workspace", &R::workspace), field("tab", &R::tab), field("to", &R::to));
  }
};
// group is optional, so a request may carry no group.
struct TabSetGroup {
  WorkspaceId workspace;
  TabId tab;
  std::optional<std::string> group;
  static constexpr auto json_record() {
    using R = TabSetGroup;
    return record<R>("TabSetGroup", field("workspace", &R::workspace), field("tab", &R::tab),
                     field("group", &R::group));
  }
};
// The new pane seed is keyed "new" in JSON because `new` is a C++ keyword and cannot be a member
// name. ratio is read through read_ratio, so it may arrive as null when the written value was not
// finite. Defaults are Horizontal, 0.5 and first false.
struct PaneSplit {
  WorkspaceId workspace;
  std::uint64_t pane = 0;
  Axis axis = Axis::Horizontal;
  float ratio = 0.5f;
  PaneSeed new_pane;
  bool first = false;
  static constexpr auto json_record() {
    using R = PaneSplit;
    return record<R>("PaneSplit", field("workspace", &R::workspace), field("pane", &R::pane), field("axis", &R::axis),
                     field("ratio", &R::ratio).reads_with(read_ratio), field("new", &R::new_pane),
                     field("first", &R::first));
  }
};
// Locates the pane by its numeric id within the workspace.
struct PaneClose {
  WorkspaceId workspace;
  std::uint64_t pane = 0;
  static constexpr auto json_record() {
    using R = PaneClose;
    return record<R>("PaneClose", field("workspace", &R::workspace), field("pane", &R::pane));
  }
};
// path is a sequence of Side values within the tab. ratio defaults to 0.5 and uses the same
// read_ratio reader as PaneSplit.
struct PaneSetRatio {
  WorkspaceId workspace;
  TabId tab;
  std::vector<Side> path;
  float ratio = 0.5f;
  static constexpr auto json_record() {
    using R = PaneSetRatio;
    return record<R>("PaneSetRatio", field("workspace", &R::workspace), field("tab", &R::tab), field("path", &R::path),
                     field("ratio", &R::ratio).reads_with(read_ratio));
  }
};
// Moves pane next to pane to. axis and first have the same defaults as in PaneSplit.
struct PaneMove {
  WorkspaceId workspace;
  std::uint64_t pane = 0;
  std::uint64_t to = 0;
  Axis axis = Axis::Horizontal;
  bool first = false;
  static constexpr auto json_record() {
    using R = PaneMove;
    return record<R>("PaneMove", field("workspace", &R::workspace), field("pane", &R::pane), field("to", &R::to),
                     field("axis", &R::axis), field("first", &R::first));
  }
};
// The replacement seed is keyed "new", as in PaneSplit, and old is the numeric id of the pane
// being replaced.
struct PaneReplace {
  WorkspaceId workspace;
  std::uint64_t old = 0;
  PaneSeed new_pane;
  static constexpr auto json_record() {
    using R = PaneReplace;
    return record<R>("PaneReplace", field("workspace", &R::workspace), field("old", &R::old),
                     field("new", &R::new_pane));
  }
};
// AgentStates, Routes and Status carry no fields. Each has a 5-second default deadline.
struct AgentStates {};
// Names one pane by its numeric id.
struct PaneProcs {
  std::uint64_t pane_id = 0;
  static constexpr auto json_record() {
    using R = PaneProcs;
    return record<R>("PaneProcs", field("pane_id", &R::pane_id));
  }
};
struct Routes {};
struct Status {};

}  // namespace request

// Every request once, in the order of the variant: its type in `request`,
// whose name is its name in messages, its tag on the wire, and the seconds a
// caller waits for its reply unless told otherwise.
#define ORVANE_CONTROL_REQUESTS(X)                         \
  X(Ping, "ping", 5)                                       \
  X(ReadDir, "read_dir", 5)                                \
  X(Stat, "stat", 5)                                       \
  X(Exists, "exists", 5)                                   \
  X(Canonicalize, "canonicalize", 5)                       \
  X(ReadFile, "read_file", 30)                             \
  X(Search, "search", 20)                                  \
  X(WriteFile, "write_file", 30)                           \
  X(CreateFileNew, "create_file_new", 10)                  \
  X(CreateDir, "create_dir", 10)                           \
  X(Rename, "rename", 10)                                  \
  X(Remove, "remove", 10)                                  \
  X(RepoRoot, "repo_root", 5)                              \
  X(Git, "git", 20)                                        \
  X(GitStream, "git_stream", 20)                           \
  X(Shells, "shells", 20)                                  \
  X(WatchOpen, "watch_open", 5)                            \
  X(WatchSet, "watch_set", 5)                              \
  X(WatchClose, "watch_close", 5)                          \
  X(WorkspaceAttach, "workspace_attach", 10)               \
  X(WorkspaceDetach, "workspace_detach", 10)               \
  X(GuiOpen, "gui_open", 5)                                \
  X(MachineGet, "machine_get", 10)                         \
  X(WorkspaceTree, "workspace_tree", 10)                   \
  X(WorkspaceCreate, "workspace_create", 10)               \
  X(WorkspaceRename, "workspace_rename", 10)               \
  X(WorkspaceSetFolder, "workspace_set_folder", 10)        \
  X(WorkspaceRemove, "workspace_remove", 10)               \
  X(WorkspaceTouch, "workspace_touch", 10)                 \
  X(WorkspaceSetActiveTab, "workspace_set_active_tab", 10) \
  X(TabCreate, "tab_create", 10)                           \
  X(TabClose, "tab_close", 10)                             \
  X(TabRename, "tab_rename", 10)                           \
  X(TabMove, "tab_move", 10)                               \
  X(TabSetGroup, "tab_set_group", 10)                      \
  X(PaneSplit, "pane_split", 10)                           \
  X(PaneClose, "pane_close", 10)                           \
  X(PaneSetRatio, "pane_set_ratio", 10)                    \
  X(PaneMove, "pane_move", 10)                             \
  X(PaneReplace, "pane_replace", 10)                       \
  X(AgentStates, "agent_states", 5)                        \
  X(PaneProcs, "pane_procs", 5)                            \
  X(Routes, "routes", 5)                                   \
  X(Status, "status", 5)

// Holds exactly one request. For a request holding TabClose, name() gives "TabClose", wire_name()
// gives "tab_close" and default_deadline() gives 10 seconds, all from that request's row in
// ORVANE_CONTROL_REQUESTS.
struct ControlRequest {
// Expands each row into a member alias, so ControlRequest::TabClose names request::TabClose.
#define ORVANE_ALIAS(Type, ...) using Type = request::Type;
  ORVANE_CONTROL_REQUESTS(ORVANE_ALIAS)
#undef ORVANE_ALIAS

  ORVANE_ONE_OF_VARIANT(ORVANE_CONTROL_REQUESTS) req;
  ORVANE_ONE_OF(ControlRequest, req);

  // ORVANE_JSON_ALT adds one alternative per row after the member pointer, keeping the list's
  // order.
  static constexpr auto json_variants() {
    return base::json::variants<ControlRequest>("ControlRequest",
                                                &ControlRequest::req ORVANE_CONTROL_REQUESTS(ORVANE_JSON_ALT));
  }

  // The variant's name in messages: "MachineGet", "TabClose", ...
  std::string_view name() const;
  // Its tag on the wire: "machine_get", "tab_close", ...
  std::string_view wire_name() const;
  // How long a caller waits for the reply unless told otherwise.
  std::chrono::seconds default_deadline() const;
  // A file write always travels with a blob, even an empty one.
  bool is_write_file() const { return std::holds_alternative<request::WriteFile>(req); }
  // Tests the variant directly, with no JSON involved.
  bool is_ping() const { return std::holds_alternative<request::Ping>(req); }
};

// Compact JSON text. Fails, as invalid data with the writer's message, only
// for a folder path that is not UTF-8.
base::Result<std::string> to_json(const ControlRequest& request);
// Reads one request from a whole JSON text, as a server does.
base::Result<ControlRequest> request_from_json(std::string_view text);
// Returns the debug text as a new string, while append_debug adds a debug text to an existing
// buffer.
std::string debug_text(const ControlRequest& request);
void append_debug(std::string& out, const ControlRequest& request);

}  // namespace orvane_core::daemon::control
