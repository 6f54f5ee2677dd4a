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

struct Ping {
};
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
struct ReadFile {
  std::string path;
  std::uint64_t max_bytes = 0;
  static constexpr auto json_record() {
    using R = ReadFile;
    return record<R>("ReadFile", field("path", &R::path), field("max_bytes", &R::max_bytes));
  }
};
struct Search {
  std::vector<std::string> roots;
  std::string query;
  std::uint64_t limit = 0;
  std::uint64_t max_dirs = 0;
  bool show_hidden = false;
  static constexpr auto json_record() {
    using R = Search;
    return record<R>("Search", field("roots", &R::roots), field("query", &R::query), field("limit", &R::limit), field("max_dirs", &R::max_dirs), field("show_hidden", &R::show_hidden));
  }
};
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
struct CreateDir {
  std::string path;
  bool recursive = false;
  static constexpr auto json_record() {
    using R = CreateDir;
    return record<R>("CreateDir", field("path", &R::path), field("recursive", &R::recursive));
  }
};
struct Rename {
  std::string from;
  std::string to;
  static constexpr auto json_record() {
    using R = Rename;
    return record<R>("Rename", field("from", &R::from), field("to", &R::to));
  }
};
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
struct Git {
  std::string cwd;
  std::vector<std::string> args;
  static constexpr auto json_record() {
    using R = Git;
    return record<R>("Git", field("cwd", &R::cwd), field("args", &R::args));
  }
};
struct GitStream {
  std::uint64_t id = 0;
  std::string cwd;
  std::vector<std::string> args;
  static constexpr auto json_record() {
    using R = GitStream;
    return record<R>("GitStream", field("id", &R::id), field("cwd", &R::cwd), field("args", &R::args));
  }
};
struct Shells {
};
struct WatchOpen {
  std::vector<std::string> dirs;
  static constexpr auto json_record() {
    using R = WatchOpen;
    return record<R>("WatchOpen", field("dirs", &R::dirs));
  }
};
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
struct GuiOpen {
  std::optional<std::string> path;
  std::optional<WorkspaceId> workspace;
  static constexpr auto json_record() {
    using R = GuiOpen;
    return record<R>("GuiOpen", field("path", &R::path), field("workspace", &R::workspace));
  }
};
struct MachineGet {
};
struct WorkspaceTree {
  WorkspaceId workspace;
  static constexpr auto json_record() {
    using R = WorkspaceTree;
    return record<R>("WorkspaceTree", field("workspace", &R::workspace));
  }
};
struct WorkspaceCreate {
  std::optional<std::string> name;
  std::optional<WorkspaceId> workspace;
  static constexpr auto json_record() {
    using R = WorkspaceCreate;
    return record<R>("WorkspaceCreate", field("name", &R::name), field("workspace", &R::workspace));
  }
};
struct WorkspaceRename {
  WorkspaceId workspace;
  std::optional<std::string> name;
  static constexpr auto json_record() {
    using R = WorkspaceRename;
    return record<R>("WorkspaceRename", field("workspace", &R::workspace), field("name", &R::name));
  }
};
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
struct WorkspaceSetActiveTab {
  WorkspaceId workspace;
  TabId tab;
  static constexpr auto json_record() {
    using R = WorkspaceSetActiveTab;
    return record<R>("WorkspaceSetActiveTab", field("workspace", &R::workspace), field("tab", &R::tab));
  }
};
struct TabCreate {
  WorkspaceId workspace;
  std::optional<std::uint64_t> at;
  PaneSeed pane;
  std::optional<TabId> tab;
  static constexpr auto json_record() {
    using R = TabCreate;
    return record<R>("TabCreate", field("workspace", &R::workspace), field("at", &R::at), field("pane", &R::pane), field("tab", &R::tab));
  }
};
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
struct TabMove {
  WorkspaceId workspace;
  TabId tab;
  std::uint64_t to = 0;
  static constexpr auto json_record() {
    using R = TabMove;
    return record<R>("TabMove", field("workspace", &R::workspace), field("tab", &R::tab), field("to", &R::to));
  }
};
struct TabSetGroup {
  WorkspaceId workspace;
  TabId tab;
  std::optional<std::string> group;
  static constexpr auto json_record() {
    using R = TabSetGroup;
    return record<R>("TabSetGroup", field("workspace", &R::workspace), field("tab", &R::tab), field("group", &R::group));
  }
};
struct PaneSplit {
  WorkspaceId workspace;
  std::uint64_t pane = 0;
  Axis axis = Axis::Horizontal;
  float ratio = 0.5f;
  PaneSeed new_pane;
  bool first = false;
  static constexpr auto json_record() {
    using R = PaneSplit;
    return record<R>("PaneSplit", field("workspace", &R::workspace), field("pane", &R::pane), field("axis", &R::axis), field("ratio", &R::ratio).reads_with(read_ratio), field("new", &R::new_pane), field("first", &R::first));
  }
};
struct PaneClose {
  WorkspaceId workspace;
  std::uint64_t pane = 0;
  static constexpr auto json_record() {
    using R = PaneClose;
    return record<R>("PaneClose", field("workspace", &R::workspace), field("pane", &R::pane));
  }
};
struct PaneSetRatio {
  WorkspaceId workspace;
  TabId tab;
  std::vector<Side> path;
  float ratio = 0.5f;
  static constexpr auto json_record() {
    using R = PaneSetRatio;
    return record<R>("PaneSetRatio", field("workspace", &R::workspace), field("tab", &R::tab), field("path", &R::path), field("ratio", &R::ratio).reads_with(read_ratio));
  }
};
struct PaneMove {
  WorkspaceId workspace;
  std::uint64_t pane = 0;
  std::uint64_t to = 0;
  Axis axis = Axis::Horizontal;
  bool first = false;
  static constexpr auto json_record() {
    using R = PaneMove;
    return record<R>("PaneMove", field("workspace", &R::workspace), field("pane", &R::pane), field("to", &R::to), field("axis", &R::axis), field("first", &R::first));
  }
};
struct PaneReplace {
  WorkspaceId workspace;
  std::uint64_t old = 0;
  PaneSeed new_pane;
  static constexpr auto json_record() {
    using R = PaneReplace;
    return record<R>("PaneReplace", field("workspace", &R::workspace), field("old", &R::old), field("new", &R::new_pane));
  }
};
struct AgentStates {
};
struct PaneProcs {
  std::uint64_t pane_id = 0;
  static constexpr auto json_record() {
    using R = PaneProcs;
    return record<R>("PaneProcs", field("pane_id", &R::pane_id));
  }
};
struct Routes {
};
struct Status {
};

}  // namespace request

struct ControlRequest {
  using Ping = request::Ping;
  using ReadDir = request::ReadDir;
  using Stat = request::Stat;
  using Exists = request::Exists;
  using Canonicalize = request::Canonicalize;
  using ReadFile = request::ReadFile;
  using Search = request::Search;
  using WriteFile = request::WriteFile;
  using CreateFileNew = request::CreateFileNew;
  using CreateDir = request::CreateDir;
  using Rename = request::Rename;
  using Remove = request::Remove;
  using RepoRoot = request::RepoRoot;
  using Git = request::Git;
  using GitStream = request::GitStream;
  using Shells = request::Shells;
  using WatchOpen = request::WatchOpen;
  using WatchSet = request::WatchSet;
  using WatchClose = request::WatchClose;
  using WorkspaceAttach = request::WorkspaceAttach;
  using WorkspaceDetach = request::WorkspaceDetach;
  using GuiOpen = request::GuiOpen;
  using MachineGet = request::MachineGet;
  using WorkspaceTree = request::WorkspaceTree;
  using WorkspaceCreate = request::WorkspaceCreate;
  using WorkspaceRename = request::WorkspaceRename;
  using WorkspaceSetFolder = request::WorkspaceSetFolder;
  using WorkspaceRemove = request::WorkspaceRemove;
  using WorkspaceTouch = request::WorkspaceTouch;
  using WorkspaceSetActiveTab = request::WorkspaceSetActiveTab;
  using TabCreate = request::TabCreate;
  using TabClose = request::TabClose;
  using TabRename = request::TabRename;
  using TabMove = request::TabMove;
  using TabSetGroup = request::TabSetGroup;
  using PaneSplit = request::PaneSplit;
  using PaneClose = request::PaneClose;
  using PaneSetRatio = request::PaneSetRatio;
  using PaneMove = request::PaneMove;
  using PaneReplace = request::PaneReplace;
  using AgentStates = request::AgentStates;
  using PaneProcs = request::PaneProcs;
  using Routes = request::Routes;
  using Status = request::Status;

  std::variant<request::Ping, request::ReadDir, request::Stat, request::Exists, request::Canonicalize, request::ReadFile, request::Search, request::WriteFile, request::CreateFileNew, request::CreateDir, request::Rename, request::Remove, request::RepoRoot, request::Git, request::GitStream, request::Shells, request::WatchOpen, request::WatchSet, request::WatchClose, request::WorkspaceAttach, request::WorkspaceDetach, request::GuiOpen, request::MachineGet, request::WorkspaceTree, request::WorkspaceCreate, request::WorkspaceRename, request::WorkspaceSetFolder, request::WorkspaceRemove, request::WorkspaceTouch, request::WorkspaceSetActiveTab, request::TabCreate, request::TabClose, request::TabRename, request::TabMove, request::TabSetGroup, request::PaneSplit, request::PaneClose, request::PaneSetRatio, request::PaneMove, request::PaneReplace, request::AgentStates, request::PaneProcs, request::Routes, request::Status> req;
  ORVANE_ONE_OF(ControlRequest, req);

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<ControlRequest>(
        "ControlRequest", &ControlRequest::req,
        alt<request::Ping>("ping", "Ping"),
        alt<request::ReadDir>("read_dir", "ReadDir"),
        alt<request::Stat>("stat", "Stat"),
        alt<request::Exists>("exists", "Exists"),
        alt<request::Canonicalize>("canonicalize", "Canonicalize"),
        alt<request::ReadFile>("read_file", "ReadFile"),
        alt<request::Search>("search", "Search"),
        alt<request::WriteFile>("write_file", "WriteFile"),
        alt<request::CreateFileNew>("create_file_new", "CreateFileNew"),
        alt<request::CreateDir>("create_dir", "CreateDir"),
        alt<request::Rename>("rename", "Rename"),
        alt<request::Remove>("remove", "Remove"),
        alt<request::RepoRoot>("repo_root", "RepoRoot"),
        alt<request::Git>("git", "Git"),
        alt<request::GitStream>("git_stream", "GitStream"),
        alt<request::Shells>("shells", "Shells"),
        alt<request::WatchOpen>("watch_open", "WatchOpen"),
        alt<request::WatchSet>("watch_set", "WatchSet"),
        alt<request::WatchClose>("watch_close", "WatchClose"),
        alt<request::WorkspaceAttach>("workspace_attach", "WorkspaceAttach"),
        alt<request::WorkspaceDetach>("workspace_detach", "WorkspaceDetach"),
        alt<request::GuiOpen>("gui_open", "GuiOpen"),
        alt<request::MachineGet>("machine_get", "MachineGet"),
        alt<request::WorkspaceTree>("workspace_tree", "WorkspaceTree"),
        alt<request::WorkspaceCreate>("workspace_create", "WorkspaceCreate"),
        alt<request::WorkspaceRename>("workspace_rename", "WorkspaceRename"),
        alt<request::WorkspaceSetFolder>("workspace_set_folder", "WorkspaceSetFolder"),
        alt<request::WorkspaceRemove>("workspace_remove", "WorkspaceRemove"),
        alt<request::WorkspaceTouch>("workspace_touch", "WorkspaceTouch"),
        alt<request::WorkspaceSetActiveTab>("workspace_set_active_tab", "WorkspaceSetActiveTab"),
        alt<request::TabCreate>("tab_create", "TabCreate"),
        alt<request::TabClose>("tab_close", "TabClose"),
        alt<request::TabRename>("tab_rename", "TabRename"),
        alt<request::TabMove>("tab_move", "TabMove"),
        alt<request::TabSetGroup>("tab_set_group", "TabSetGroup"),
        alt<request::PaneSplit>("pane_split", "PaneSplit"),
        alt<request::PaneClose>("pane_close", "PaneClose"),
        alt<request::PaneSetRatio>("pane_set_ratio", "PaneSetRatio"),
        alt<request::PaneMove>("pane_move", "PaneMove"),
        alt<request::PaneReplace>("pane_replace", "PaneReplace"),
        alt<request::AgentStates>("agent_states", "AgentStates"),
        alt<request::PaneProcs>("pane_procs", "PaneProcs"),
        alt<request::Routes>("routes", "Routes"),
        alt<request::Status>("status", "Status"));
  }

  // The variant's name in messages: "MachineGet", "TabClose", ...
  std::string_view name() const;
  // Its tag on the wire: "machine_get", "tab_close", ...
  std::string_view wire_name() const;
  // How long a caller waits for the reply unless told otherwise.
  std::chrono::seconds default_deadline() const;
  // A file write always travels with a blob, even an empty one.
  bool is_write_file() const { return std::holds_alternative<request::WriteFile>(req); }
  bool is_ping() const { return std::holds_alternative<request::Ping>(req); }
};

// Compact JSON text. Fails, as invalid data with the writer's message, only
// for a folder path that is not UTF-8.
base::Result<std::string> to_json(const ControlRequest& request);
// Reads one request from a whole JSON text, as a server does.
base::Result<ControlRequest> request_from_json(std::string_view text);
std::string debug_text(const ControlRequest& request);
void append_debug(std::string& out, const ControlRequest& request);

}  // namespace orvane_core::daemon::control
