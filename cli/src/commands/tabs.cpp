/*
 * Implements the tab verbs. Each verb reads its TAB or WORKSPACE argument, fetches a machine
 * snapshot from the backend, finds the address in that snapshot, sends one control request, and
 * returns a Report with a text line and a JSON object. `ls` asks for nothing beyond the snapshot:
 * it joins each tab with the pane records to get its label and agent, then prints the rows as JSON
 * or as a table. `new` either spawns a fresh shell or re-homes a running pane that no tab holds,
 * and then asks for a TabCreate around that pane. The Entry tables at the end bind each verb's
 * parsed arguments to these functions.
 */
#include "commands/tabs.h"

#include <deque>

#include "address/resolve.h"
#include "cli/values.h"
#include "commands/command.h"
#include "commands/json_of.h"
#include "commands/steps.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/tab_view.h"
#include "output/layout.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace machine = orvane_core::core::machine;
namespace json = orvane_core::base::json;
namespace tab_view = orvane_core::core::tab_view;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::core::session::WorkspaceId;
using json::Value;

// The workspace and tab that an address resolved to; each tab request names both.
struct TabAt {
  WorkspaceId workspace;
  machine::TabId tab;
};

// A TAB argument: read before anything is asked, then found in a fresh snapshot.
Result<TabAt> resolve_tab(const std::string& text, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto ref, address::parse_tab(text));
  ORVANE_TRY_ASSIGN(auto snapshot, fetch_machine(backend));
  // resolve::tab hands back a pair: the workspace id first, the tab id second.
  ORVANE_TRY_ASSIGN(auto found, resolve::tab(snapshot.workspaces, ref));
  return TabAt{found.first, found.second};
}

// A linear scan that returns nullptr when no workspace has the id. tab_ls dereferences the result
// directly, passing an id that resolve_ws found in this same snapshot.
const machine::Workspace* workspace_with(const machine::Machine& snapshot, const WorkspaceId& id) {
  for (const auto& ws : snapshot.workspaces) {
    if (ws.id == id) return &ws;
  }
  return nullptr;
}

// A tab as `tab ls` lists it. The texts are the tab's and its records' own,
// but for a title cut short, which the listing holds.
struct ListedTab {
  std::optional<std::uint64_t> ordinal;  // none: a tab newer than the snapshot
  machine::TabId id;
  // These views point into the snapshot the row was built from, or into ListedTabs::cut_labels. A
  // listing is usable only while both are alive.
  std::optional<std::string_view> name;
  std::string_view label;
  std::optional<std::string_view> agent;
  std::optional<std::string_view> group;
  // The pane ids that collect_panes appends while walking the tab's root, in the order it yields
  // them.
  std::vector<std::uint64_t> panes;

  static constexpr auto json_record() {
    using json::field;
    using T = ListedTab;
    return json::record<T>("ListedTab", field("ordinal", &T::ordinal), field("id", &T::id), field("name", &T::name),
                           field("label", &T::label), field("agent", &T::agent), field("group", &T::group),
                           field("panes", &T::panes));
  }
};

// The rows for one workspace, in the order tab_joins_of returns its tabs.
struct ListedTabs {
  WorkspaceId workspace;
  std::vector<ListedTab> tabs;
  // The labels cut short, which the rows refer to; a deque keeps each where
  // it is while more are added.
  std::deque<std::string> cut_labels;

  // cut_labels is left out of the JSON, because each row's label already carries its text.
  static constexpr auto json_record() {
    using json::field;
    return json::record<ListedTabs>("ListedTabs", field("workspace", &ListedTabs::workspace),
                                    field("tabs", &ListedTabs::tabs));
  }
};

// Builds one row per tab from a single snapshot, so the names, labels, ordinals and pane lists all
// describe the same moment.
ListedTabs listed_tabs(const machine::Machine& snapshot, const machine::Workspace& workspace) {
  ListedTabs out;
  out.workspace = workspace.id;
  out.tabs.reserve(workspace.tabs.size());
  // Each join pairs a tab with the pane records indexed from snapshot.panes; the label and agent
  // are read from that pairing.
  const auto joins = tab_view::tab_joins_of(workspace.tabs, tab_view::RecordIndex(snapshot.panes));
  // Ordinals are numbered over every workspace in the snapshot. of() gives none for a tab it does
  // not know.
  const resolve::TabOrdinals ordinals(snapshot.workspaces);
  // One scratch string serves every row. Its text is moved out whenever a label was cut short.
  std::string cut;
  for (const tab_view::TabJoin& join : joins) {
    const machine::Tab& tab = *join.tab;
    ListedTab& row = out.tabs.emplace_back();
    row.ordinal = ordinals.of(tab.id);
    row.id = tab.id;
    row.name = tab.name;
    // The label is written into `cut` only when it is cut short.
    cut.clear();
    // The clear() above also resets `cut` after an earlier row moved from it, so an empty `cut`
    // here means this label was not cut.
    row.label = output::tab_label(join.label(), cut);
    // The cut text moves into the deque, and the row's view is re-pointed at the stored copy,
    // because `cut` is reused on the next row.
    if (!cut.empty()) row.label = out.cut_labels.emplace_back(std::move(cut));
    if (auto agent = join.agent()) row.agent = orvane_core::core::cli_agent::display_name(*agent);
    row.group = tab.sidebar_group;
    // collect_panes appends into row.panes, which starts empty for each newly emplaced row.
    tab.root.collect_panes(row.panes);
  }
  return out;
}

// Prints one table row per tab, and stops adding rows once the sink reports a failure.
void tab_table(output::Sink& out, const std::vector<ListedTab>& tabs) {
  out.table({"TAB", "NAME", "GROUP", "PANES"}, [&](output::Rows& rows) {
    for (const ListedTab& tab : tabs) {
      if (out.failed()) return;
      // A tab without an ordinal prints as @0. The group shows only its path leaf, or "-" when the
      // tab has none.
      rows.add({"@" + std::to_string(tab.ordinal.value_or(0)), tab.label,
                tab.group ? output::path_leaf(*tab.group) : "-", std::to_string(tab.panes.size())});
    }
  });
}

// The pane `tab new --pane` re-homes: running, held by no tab, and the
// workspace it goes to.
struct Rehomed {
  // The pane id parsed from the %PANE argument.
  std::uint64_t pane = 0;
  WorkspaceId workspace;
  std::optional<std::string> cwd;
};

// Checks run in order: the pane text parses; the pane appears in the server's pane list; no tab in
// the snapshot holds it. The workspace is then chosen, and the cwd last. Any failure returns
// before a tab is asked for.
Result<Rehomed> rehome(const std::string& pane_text, const std::optional<std::string>& ws,
                       const std::optional<std::string>& cwd, const address::Context& context,
                       const machine::Machine& snapshot, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(std::uint64_t pane, address::parse_pane(pane_text));
  // This pane list is a separate request from the snapshot passed in, so "running" and "held by no
  // tab" are judged from two different replies.
  ORVANE_TRY_ASSIGN(auto listed, backend.list_panes());
  const orvane_core::daemon::protocol::PaneInfo* info = nullptr;
  for (const auto& candidate : listed) {
    if (candidate.pane_id == pane) {
      info = &candidate;
      break;
    }
  }
  const std::string id = std::to_string(pane);
  if (info == nullptr) {
    return fail(ErrorKind::NotFound, "no pane %" + id +
                                         " is running on this machine — `orvane pane ls --all` lists every pane the "
                                         "server holds");
  }
  for (const auto& workspace : snapshot.workspaces) {
    for (const auto& tab : workspace.tabs) {
      // Every tab of every workspace is searched. The first one holding the pane ends the command
      // with AlreadyExists.
      if (!tab.root.contains(pane)) continue;
      return fail(ErrorKind::AlreadyExists,
                  "%" + id + " is already in a tab of workspace " + resolve::short_id(workspace.id.uuid) +
                      " — `orvane pane split` adds to that tab, and `orvane tab new --pane` is for panes no tab holds");
    }
  }
  Rehomed out;
  out.pane = pane;
  // A workspace given as an argument or carried in the environment wins over the one the pane
  // reports as its owner.
  if (ws || context.env_ws) {
    ORVANE_TRY_ASSIGN(out.workspace, resolve_ws(ws, context, snapshot.workspaces));
  } else {
    const machine::Workspace* owner = nullptr;
    for (const auto& workspace : snapshot.workspaces) {
      // The owner is compared as text against each workspace id's string form. A pane that reports
      // no owner falls through to the NotFound below.
      if (info->owner && workspace.id.to_string() == *info->owner) {
        owner = &workspace;
        break;
      }
    }
    if (owner == nullptr) {
      return fail(ErrorKind::NotFound, "%" + id +
                                           " does not name a workspace that still exists — say which one to re-home "
                                           "it into: `orvane tab new <workspace> --pane %" +
                                           id + "`");
    }
    out.workspace = owner->id;
  }
  // An explicit cwd wins. Otherwise the pane's reported cwd is converted lossily to UTF-8, and an
  // empty result leaves cwd unset.
  if (cwd) {
    out.cwd = cwd;
  } else if (info->cwd) {
    std::string text = orvane_core::base::unicode::to_utf8_lossy(info->cwd->string());
    if (!text.empty()) out.cwd = std::move(text);
  }
  return out;
}

}  // namespace

// Resolves the workspace from the argument or the context, then renders the rows built from that
// same snapshot, as JSON or as a table.
Result<Report> tab_ls(const std::optional<std::string>& ws, const address::Context& context, backend::Backend& backend,
                      Shown shown) {
  ORVANE_TRY_ASSIGN(auto snapshot, fetch_machine(backend));
  ORVANE_TRY_ASSIGN(WorkspaceId id, resolve_ws(ws, context, snapshot.workspaces));
  const ListedTabs listed = listed_tabs(snapshot, *workspace_with(snapshot, id));
  if (shown == Shown::Json) return json_report(listed, BadText::Null);
  Report report;
  ORVANE_TRY_ASSIGN(report.text, output::render([&](output::Sink& out) { tab_table(out, listed.tabs); }));
  return report;
}

Result<Report> tab_new(const std::optional<std::string>& ws, const std::optional<std::string>& cwd,
                       const std::optional<std::string>& pane, const address::Context& context,
                       backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto snapshot, fetch_machine(backend));
  machine::PaneSeed seed;
  WorkspaceId workspace;
  // With --pane, the workspace and cwd arguments go to rehome, and no shell is spawned.
  if (pane) {
    ORVANE_TRY_ASSIGN(auto rehomed, rehome(*pane, ws, cwd, context, snapshot, backend));
    workspace = rehomed.workspace;
    seed.pane = rehomed.pane;
    seed.cwd = std::move(rehomed.cwd);
  } else {
    ORVANE_TRY_ASSIGN(workspace, resolve_ws(ws, context, snapshot.workspaces));
    // A shell whose tab cannot be made stays running, held by no tab.
    ORVANE_TRY_ASSIGN(seed.pane, backend.spawn_shell(workspace, cwd));
    // The seed carries the cwd exactly as requested, which may be none.
    seed.cwd = cwd;
  }
  // The TabCreate names the workspace and the seed pane; the other two request fields are left
  // empty.
  ORVANE_TRY_ASSIGN(auto created,
                    backend::ask<control::ReplyOk::TabTree>(
                        backend, control::ControlRequest::TabCreate{workspace, std::nullopt, seed, std::nullopt}));
  // The text output is the pane address, such as "%7". The JSON gives the new tab's id and the
  // pane.
  return Report{"%" + std::to_string(seed.pane),
                object({{"tab", Value::string(created.value->id.to_string())}, {"pane", Value::u64(seed.pane)}})};
}

// Closes the tab, then passes the server's reply, which lists the removed panes, to
// hang_up_removed_panes. That step needs the reply, so it can only come after the close.
Result<Report> tab_close(const std::string& tab, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(TabAt at, resolve_tab(tab, backend));
  ORVANE_TRY_ASSIGN(auto reply, backend::ask<control::ReplyOk::Panes>(
                                    backend, control::ControlRequest::TabClose{at.workspace, at.tab}));
  ORVANE_TRY(hang_up_removed_panes("TabClose", reply, backend));
  return Report{"", object({{"closed", Value::string(at.tab.to_string())}})};
}

Result<Report> tab_rename(const std::string& tab, const std::string& name, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(TabAt at, resolve_tab(tab, backend));
  // ask_any is used because only success matters here; the reply's contents are not read.
  ORVANE_TRY(backend::ask_any(backend, control::ControlRequest::TabRename{at.workspace, at.tab, name}));
  return Report{"", object({{"tab", Value::string(at.tab.to_string())}, {"name", Value::string(name)}})};
}

// The index goes into the request as parsed; nothing in this function checks its range.
Result<Report> tab_move(const std::string& tab, std::uint64_t index, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(TabAt at, resolve_tab(tab, backend));
  ORVANE_TRY(backend::ask_any(backend, control::ControlRequest::TabMove{at.workspace, at.tab, index}));
  return Report{"", object({{"tab", Value::string(at.tab.to_string())}, {"to", Value::u64(index)}})};
}

}  // namespace orvane::commands

namespace orvane::cli {

// The `tab` group entry under which the verbs below are listed.
constinit const GroupEntry command::Tab::entry{"tab", "Tabs within a workspace (@N addresses)"};

// WORKSPACE is positional and may be absent. m.text then gives none, and tab_ls falls back to the
// context.
constinit const Entry<tab_cmd::Ls> tab_cmd::Ls::entry{
    "ls", "Tabs of a workspace",
    [](parser::CommandSpec& c) { c.args.push_back(parser::positional("ws", "WORKSPACE")); },
    [](const parser::Matches& m) { return tab_cmd::Ls{m.text("ws")}; },
    [](const tab_cmd::Ls& cmd, const commands::Inputs& in) {
      return commands::reported(commands::tab_ls(cmd.ws, in.context, in.backend, in.shown()));
    }};

// Every argument of `tab new` is optional, so the parse step passes each m.text through as it is.
constinit const Entry<tab_cmd::New> tab_cmd::New::entry{
    "new", "Add a tab with a fresh shell, or around a pane already running",
    [](parser::CommandSpec& c) {
      c.args.push_back(parser::positional("ws", "WORKSPACE"));
      c.args.push_back(parser::option("cwd", "cwd", "DIR", "Working directory for the tab's shell"));
      c.args.push_back(
          parser::option("pane", "pane", "%PANE",
                         "Re-home a pane that is already running instead of spawning a shell — for the orphans "
                         "`orvane pane ls --all` lists. Defaults the workspace to the one the pane was spawned "
                         "for"));
    },
    [](const parser::Matches& m) {
      return tab_cmd::New{m.text("ws"), m.text("cwd"), m.text("pane")};
    },
    [](const tab_cmd::New& cmd, const commands::Inputs& in) {
      return commands::reported(commands::tab_new(cmd.ws, cmd.cwd, cmd.pane, in.context, in.backend));
    }};

// TAB is declared required, and the parse step dereferences m.text("tab") on that basis.
constinit const Entry<tab_cmd::Close> tab_cmd::Close::entry{
    "close", "Close a tab and every pane in it",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("tab", "@TAB")); },
    [](const parser::Matches& m) { return tab_cmd::Close{*m.text("tab")}; },
    [](const tab_cmd::Close& cmd, const commands::Inputs& in) {
      return commands::reported(commands::tab_close(cmd.tab, in.backend));
    }};

constinit const Entry<tab_cmd::Rename> tab_cmd::Rename::entry{
    "rename", "Name or rename a tab",
    [](parser::CommandSpec& c) {
      c.args.push_back(parser::required("tab", "@TAB"));
      c.args.push_back(parser::required("name", "NAME"));
    },
    [](const parser::Matches& m) {
      return tab_cmd::Rename{*m.text("tab"), *m.text("name")};
    },
    [](const tab_cmd::Rename& cmd, const commands::Inputs& in) {
      return commands::reported(commands::tab_rename(cmd.tab, cmd.name, in.backend));
    }};

constinit const Entry<tab_cmd::Move> tab_cmd::Move::entry{
    "move", "Move a tab to another position in its workspace",
    [](parser::CommandSpec& c) {
      c.args.push_back(parser::required("tab", "@TAB"));
      parser::Arg index = parser::required("index", "INDEX");
      // read_u64 makes the parser store a number, which m.one<std::uint64_t> reads back below.
      index.reader = values::read_u64;
      c.args.push_back(std::move(index));
    },
    [](const parser::Matches& m) {
      return tab_cmd::Move{*m.text("tab"), *m.one<std::uint64_t>("index")};
    },
    [](const tab_cmd::Move& cmd, const commands::Inputs& in) {
      return commands::reported(commands::tab_move(cmd.tab, cmd.index, in.backend));
    }};

}  // namespace orvane::cli
