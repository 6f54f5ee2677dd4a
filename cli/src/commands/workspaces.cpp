/*
 * Implements the workspace verbs. `ls` summarises every workspace from one machine snapshot, and
 * `tree` pairs one workspace's tree from the server with the pane records and tab ordinals of an
 * earlier snapshot. rename, rm, attach and detach each resolve their WORKSPACE argument in a fresh
 * snapshot and then send one control request. Top-level `ls` and `ws ls` share one handler. `ws
 * stop` is registered but returns an Unsupported error.
 */
#include "commands/workspaces.h"

#include "address/resolve.h"
#include "commands/command.h"
#include "commands/json_of.h"
#include "commands/steps.h"
#include "orvane_core/core/tab_view.h"
#include "output/layout.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;
namespace tab_view = orvane_core::core::tab_view;
using orvane_core::base::fail;
using orvane_core::core::machine::Machine;
using orvane_core::core::machine::Workspace;
using orvane_core::core::session::WorkspaceId;
using json::Value;

// A workspace as `ls` lists it; the texts are the workspace's own.
struct ListedWorkspace {
  // The workspace's id; the table prints its short form.
  WorkspaceId id;
  std::optional<std::string_view> name;
  std::uint64_t tabs = 0;
  // The total of the leaf panes over every tab in the workspace.
  std::uint64_t panes = 0;
  // The hostname of the workspace's attachment, or none when it is detached.
  std::optional<std::string_view> attached;

  static constexpr auto json_record() {
    using json::field;
    using W = ListedWorkspace;
    return json::record<W>("ListedWorkspace", field("id", &W::id), field("name", &W::name), field("tabs", &W::tabs),
                           field("panes", &W::panes), field("attached", &W::attached));
  }
};

struct ListedWorkspaces {
  std::vector<ListedWorkspace> workspaces;
  static constexpr auto json_record() {
    return json::record<ListedWorkspaces>("ListedWorkspaces", json::field("workspaces", &ListedWorkspaces::workspaces));
  }
};

// Counts panes by collecting each tab's leaves into one reused vector. For example, two tabs with
// 3 and 1 leaves give panes = 4.
ListedWorkspaces listed_workspaces(const Machine& machine) {
  ListedWorkspaces out;
  out.workspaces.reserve(machine.workspaces.size());
  std::vector<std::uint64_t> leaves;
  for (const Workspace& ws : machine.workspaces) {
    std::uint64_t panes = 0;
    for (const auto& tab : ws.tabs) {
      leaves.clear();
      tab.root.collect_panes(leaves);
      panes += leaves.size();
    }
    out.workspaces.push_back({ws.id, ws.name, ws.tabs.size(), panes,
                              ws.attachment ? std::optional<std::string_view>(ws.attachment->hostname) : std::nullopt});
  }
  return out;
}

// Absent names and attachments print as "-".
void workspace_table(output::Sink& out, const std::vector<ListedWorkspace>& workspaces) {
  out.table({"WORKSPACE", "NAME", "TABS", "PANES", "ATTACHED"}, [&](output::Rows& rows) {
    for (const ListedWorkspace& ws : workspaces) {
      if (out.failed()) return;
      rows.add({resolve::short_id(ws.id.uuid), ws.name.value_or("-"), std::to_string(ws.tabs), std::to_string(ws.panes),
                ws.attached.value_or("-")});
    }
  });
}

// A required WORKSPACE argument, looked up in a fresh snapshot.
Result<WorkspaceId> required_ws(const address::WorkspaceRef& ref, backend::Backend& backend) {
  // Resolves the reference against a fresh snapshot, and returns the id of the workspace it
  // matched.
  ORVANE_TRY_ASSIGN(auto machine, fetch_machine(backend));
  ORVANE_TRY_ASSIGN(auto* found, resolve::workspace(machine.workspaces, ref));
  return found->id;
}

}  // namespace

Result<Report> ws_ls(backend::Backend& backend, Shown shown) {
  ORVANE_TRY_ASSIGN(auto machine, fetch_machine(backend));
  const ListedWorkspaces listed = listed_workspaces(machine);
  if (shown == Shown::Json) return json_report(listed, BadText::Null);
  // The JSON case above returns even an empty array; only the text output replaces an empty table
  // with a hint.
  if (listed.workspaces.empty()) return Report{"no workspaces — `orvane new <path>` starts one\n", {}};
  Report report;
  ORVANE_TRY_ASSIGN(report.text, output::render([&](output::Sink& out) { workspace_table(out, listed.workspaces); }));
  return report;
}

// Makes two requests: a snapshot for resolving, pane records and ordinals, then the server's tree
// for the workspace. JSON returns that tree as is. The text view marks any tab missing from the
// snapshot as @0.
Result<Report> ws_tree(const std::optional<std::string>& ws, const address::Context& context, backend::Backend& backend,
                       Shown shown) {
  ORVANE_TRY_ASSIGN(Machine snapshot, fetch_machine(backend));
  ORVANE_TRY_ASSIGN(WorkspaceId id, resolve_ws(ws, context, snapshot.workspaces));
  ORVANE_TRY_ASSIGN(auto tree,
                    backend::ask<control::ReplyOk::WorkspaceTree>(backend, control::ControlRequest::WorkspaceTree{id}));
  const Workspace& current = *tree.value;
  if (shown == Shown::Json) return json_report(current);
  // Pane records come from the snapshot, while the tabs come from the later tree reply.
  const tab_view::RecordIndex records(snapshot.panes);
  const auto joins = tab_view::tab_joins_of(current.tabs, records);
  const resolve::TabOrdinals ordinals(snapshot.workspaces);
  Report report;
  ORVANE_TRY_ASSIGN(report.text, output::render([&](output::Sink& out) {
                      // The name, or "-" when there is none, followed by the short id.
                      out.shown(current.name ? std::string_view(*current.name) : "-");
                      out.raw(" (" + resolve::short_id(current.id.uuid) + ")\n");
                      std::string scratch;
                      for (const auto& join : joins) {
                        if (out.failed()) return;
                        // A tab newer than the snapshot has no number yet.
                        out.raw("  @" + std::to_string(ordinals.of(join.tab->id).value_or(0)));
                        const auto label = join.label();
                        // Unnamed tabs print only their number.
                        if (label.kind != tab_view::TabLabel::Kind::Unnamed) {
                          out.raw("  ");
                          out.shown(output::tab_label(label, scratch));
                        }
                        out.raw("\n");
                        // Each tab's pane tree is rendered at depth 2.
                        output::render_node(out, join.tab->root, records, 2);
                      }
                    }));
  return report;
}

// The name may be absent. The JSON reports the name in the server's reply, and the text output is
// the full new id.
Result<Report> ws_new(const std::optional<std::string>& name, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto tree, backend::ask<control::ReplyOk::WorkspaceTree>(
                                   backend, control::ControlRequest::WorkspaceCreate{name, std::nullopt}));
  std::string id = tree.value->id.to_string();
  return Report{id, object({{"id", Value::string(id)}, {"name", text_or_null(tree.value->name)}})};
}

Result<Report> ws_rename(const std::string& ws, const std::string& name, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(WorkspaceId id, required_ws(address::parse_workspace(ws), backend));
  ORVANE_TRY(backend::ask_any(backend, control::ControlRequest::WorkspaceRename{id, name}));
  return Report{"", object({{"id", Value::string(id.to_string())}, {"name", Value::string(name)}})};
}

// Removes the workspace, then passes the reply's list of removed panes to hang_up_removed_panes.
Result<Report> ws_rm(const std::string& ws, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(WorkspaceId id, required_ws(address::parse_workspace(ws), backend));
  ORVANE_TRY_ASSIGN(auto removed,
                    backend::ask<control::ReplyOk::Panes>(backend, control::ControlRequest::WorkspaceRemove{id}));
  ORVANE_TRY(hang_up_removed_panes("WorkspaceRemove", removed, backend));
  return Report{"", object({{"removed", Value::string(id.to_string())}})};
}

// Takes an already parsed reference. The text names the previous client only when the reply says
// the attach took over from one.
Result<Report> ws_attach(const address::WorkspaceRef& ws, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(WorkspaceId id, required_ws(ws, backend));
  ORVANE_TRY_ASSIGN(auto attached, backend::ask<control::ReplyOk::Attached>(
                                       backend, control::ControlRequest::WorkspaceAttach{id.to_string()}));
  std::string text = attached.took_over_from ? "took over from " + output::shown(*attached.took_over_from) : "";
  return Report{std::move(text), object({{"attached", Value::string(id.to_string())},
                                         {"took_over_from", text_or_null(attached.took_over_from)}})};
}

// Sends the workspace id in its string form, as attach does.
Result<Report> ws_detach(const std::string& ws, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(WorkspaceId id, required_ws(address::parse_workspace(ws), backend));
  ORVANE_TRY(backend::ask_any(backend, control::ControlRequest::WorkspaceDetach{id.to_string()}));
  return Report{"", object({{"detached", Value::string(id.to_string())}})};
}

}  // namespace orvane::commands

namespace orvane::cli {
namespace {

// `ls` and `ws ls` are one command.
constexpr auto list_workspaces = [](const auto&, const commands::Inputs& in) {
  // The handler ignores the command value, so one lambda serves both command::Ls and ws_cmd::Ls.
  return commands::reported(commands::ws_ls(in.backend, in.shown()));
};

}  // namespace

// This entry is given only a handler, because the verb has no arguments.
constinit const Entry<command::Ls> command::Ls::entry{"ls", "This machine on one screen (= orvane ws ls)",
                                                      list_workspaces};

constinit const GroupEntry command::Ws::entry{"ws",
                                              "Workspaces: the named trees of tabs and panes the server keeps alive"};

constinit const Entry<ws_cmd::Ls> ws_cmd::Ls::entry{"ls", "Every workspace on this machine", list_workspaces};

constinit const Entry<ws_cmd::Tree> ws_cmd::Tree::entry{
    "tree", "One workspace as a tree: tabs, splits, panes",
    [](parser::CommandSpec& c) { c.args.push_back(parser::positional("ws", "WORKSPACE")); },
    [](const parser::Matches& m) { return ws_cmd::Tree{m.text("ws")}; },
    [](const ws_cmd::Tree& cmd, const commands::Inputs& in) {
      return commands::reported(commands::ws_tree(cmd.ws, in.context, in.backend, in.shown()));
    }};

constinit const Entry<ws_cmd::New> ws_cmd::New::entry{
    "new", "Create an empty workspace",
    [](parser::CommandSpec& c) { c.args.push_back(parser::positional("name", "NAME")); },
    [](const parser::Matches& m) { return ws_cmd::New{m.text("name")}; },
    [](const ws_cmd::New& cmd, const commands::Inputs& in) {
      return commands::reported(commands::ws_new(cmd.name, in.backend));
    }};

constinit const Entry<ws_cmd::Rename> ws_cmd::Rename::entry{
    "rename", "Name or rename a workspace",
    [](parser::CommandSpec& c) {
      c.args.push_back(parser::required("ws", "WORKSPACE"));
      c.args.push_back(parser::required("name", "NAME"));
    },
    [](const parser::Matches& m) {
      return ws_cmd::Rename{*m.text("ws"), *m.text("name")};
    },
    [](const ws_cmd::Rename& cmd, const commands::Inputs& in) {
      return commands::reported(commands::ws_rename(cmd.ws, cmd.name, in.backend));
    }};

constinit const Entry<ws_cmd::Stop> ws_cmd::Stop::entry{
    "stop", "End the shells, keep the layout (not implemented yet)",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("ws", "WORKSPACE")); },
    [](const parser::Matches& m) { return ws_cmd::Stop{*m.text("ws")}; },
    [](const ws_cmd::Stop&, const commands::Inputs&) -> orvane_core::base::Result<commands::Outcome> {
      // Always fails with Unsupported, whatever workspace is named.
      return orvane_core::base::fail(orvane_core::base::ErrorKind::Unsupported,
                                     "`orvane ws stop` is not implemented yet — the control dialect has no "
                                     "workspace-stop request; it arrives with the multi-subscriber slice");
    }};

constinit const Entry<ws_cmd::Rm> ws_cmd::Rm::entry{
    "rm", "Delete the workspace and hang up its panes",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("ws", "WORKSPACE")); },
    [](const parser::Matches& m) { return ws_cmd::Rm{*m.text("ws")}; },
    [](const ws_cmd::Rm& cmd, const commands::Inputs& in) {
      return commands::reported(commands::ws_rm(cmd.ws, in.backend));
    }};

constinit const Entry<ws_cmd::Attach> ws_cmd::Attach::entry{
    "attach", "Become the workspace's controlling client",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("ws", "WORKSPACE")); },
    [](const parser::Matches& m) { return ws_cmd::Attach{*m.text("ws")}; },
    [](const ws_cmd::Attach& cmd, const commands::Inputs& in) {
      // ws_attach takes a WorkspaceRef, so the text is parsed here rather than inside it.
      return commands::reported(commands::ws_attach(address::parse_workspace(cmd.ws), in.backend));
    }};

constinit const Entry<ws_cmd::Detach> ws_cmd::Detach::entry{
    "detach", "Let go without interrupting anything",
    [](parser::CommandSpec& c) { c.args.push_back(parser::required("ws", "WORKSPACE")); },
    [](const parser::Matches& m) { return ws_cmd::Detach{*m.text("ws")}; },
    [](const ws_cmd::Detach& cmd, const commands::Inputs& in) {
      return commands::reported(commands::ws_detach(cmd.ws, in.backend));
    }};

}  // namespace orvane::cli
