#include "commands/workspaces.h"

#include "address/resolve.h"
#include "commands/json_of.h"
#include "commands/steps.h"
#include "orvane_core/core/tab_view.h"
#include "output/output.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace json = orvane_core::base::json;
using orvane_core::base::fail;
using orvane_core::core::machine::Machine;
using orvane_core::core::machine::Workspace;
using orvane_core::core::session::WorkspaceId;
using json::Value;

std::uint64_t pane_count(const orvane_core::core::machine::Tab& tab) {
  std::vector<std::uint64_t> panes;
  tab.root.collect_panes(panes);
  return panes.size();
}

// A required WORKSPACE argument, looked up in a fresh snapshot.
Result<WorkspaceId> required_ws(const address::WorkspaceRef& ref, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto machine, fetch_machine(backend));
  ORVANE_TRY_ASSIGN(auto* found, resolve::workspace(machine.workspaces, ref));
  return found->id;
}

}  // namespace

Result<Report> ws_ls(backend::Backend& backend, Shown shown) {
  ORVANE_TRY_ASSIGN(auto machine, fetch_machine(backend));
  Value list = Value::array();
  if (machine.workspaces.empty()) {
    return Report{"no workspaces — `orvane new <path>` starts one\n", object({{"workspaces", list}})};
  }
  output::Table table({"WORKSPACE", "NAME", "TABS", "PANES", "ATTACHED"});
  for (const auto& ws : machine.workspaces) {
    std::uint64_t panes = 0;
    for (const auto& tab : ws.tabs) panes += pane_count(tab);
    const std::string* attached = ws.attachment ? &ws.attachment->hostname : nullptr;
    if (shown != Shown::Text) {
      list.as_array().push_back(object({{"id", Value::string(ws.id.to_string())},
                                        {"name", text_or_null(ws.name)},
                                        {"tabs", Value::u64(ws.tabs.size())},
                                        {"panes", Value::u64(panes)},
                                        {"attached", attached ? Value::string(*attached) : Value()}}));
    }
    if (shown != Shown::Json) {
      table.add({resolve::short_id(ws.id.uuid), ws.name ? std::string_view(*ws.name) : "-",
                 std::to_string(ws.tabs.size()), std::to_string(panes), attached ? std::string_view(*attached) : "-"});
    }
  }
  return Report{shown != Shown::Json ? table.take_text() : std::string(),
                shown != Shown::Text ? object({{"workspaces", std::move(list)}}) : Value()};
}

Result<Report> ws_tree(const std::optional<std::string>& ws, const address::Context& context, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(Machine snapshot, fetch_machine(backend));
  ORVANE_TRY_ASSIGN(WorkspaceId id, resolve_ws(ws, context, snapshot.workspaces));
  ORVANE_TRY_ASSIGN(auto reply, backend.control(control::ControlRequest{control::ControlRequest::WorkspaceTree{id}}));
  auto* tree = reply.get<control::ReplyOk::WorkspaceTree>();
  if (tree == nullptr) return fail(backend::unexpected_reply("WorkspaceTree", reply));
  const Workspace& current = *tree->value;

  std::string text = output::shown(current.name.value_or("-")) + " (" + resolve::short_id(current.id.uuid) + ")\n";
  auto views = orvane_core::core::tab_view::tab_views_of(current.tabs, snapshot.panes);
  const resolve::TabOrdinals ordinals(snapshot.workspaces);
  for (std::size_t i = 0; i < current.tabs.size() && i < views.size(); ++i) {
    const auto& tab = current.tabs[i];
    // A tab newer than the snapshot has no number yet.
    std::uint64_t ordinal = ordinals.of(tab.id).value_or(0);
    text += "  @" + std::to_string(ordinal);
    if (views[i].label().kind != orvane_core::core::tab_view::TabLabel::Kind::Unnamed) {
      text += "  " + output::shown(output::tab_label(views[i]));
    }
    text += '\n';
    output::render_node(text, tab.root, snapshot, 2);
  }
  ORVANE_TRY_ASSIGN(Value value, json_of(current));
  return Report{std::move(text), std::move(value)};
}

Result<Report> ws_new(const std::optional<std::string>& name, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(auto reply,
                    backend.control(control::ControlRequest{control::ControlRequest::WorkspaceCreate{name, std::nullopt}}));
  auto* tree = reply.get<control::ReplyOk::WorkspaceTree>();
  if (tree == nullptr) return fail(backend::unexpected_reply("WorkspaceCreate", reply));
  std::string id = tree->value->id.to_string();
  return Report{id, object({{"id", Value::string(id)}, {"name", text_or_null(tree->value->name)}})};
}

Result<Report> ws_rename(const std::string& ws, const std::string& name, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(WorkspaceId id, required_ws(address::parse_workspace(ws), backend));
  ORVANE_TRY(backend.control(control::ControlRequest{control::ControlRequest::WorkspaceRename{id, name}}));
  return Report{"", object({{"id", Value::string(id.to_string())}, {"name", Value::string(name)}})};
}

Result<Report> ws_rm(const std::string& ws, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(WorkspaceId id, required_ws(address::parse_workspace(ws), backend));
  ORVANE_TRY_ASSIGN(auto reply, backend.control(control::ControlRequest{control::ControlRequest::WorkspaceRemove{id}}));
  ORVANE_TRY(hang_up_removed_panes("WorkspaceRemove", std::move(reply), backend));
  return Report{"", object({{"removed", Value::string(id.to_string())}})};
}

Result<Report> ws_attach(const address::WorkspaceRef& ws, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(WorkspaceId id, required_ws(ws, backend));
  ORVANE_TRY_ASSIGN(auto reply,
                    backend.control(control::ControlRequest{control::ControlRequest::WorkspaceAttach{id.to_string()}}));
  auto* attached = reply.get<control::ReplyOk::Attached>();
  if (attached == nullptr) return fail(backend::unexpected_reply("WorkspaceAttach", reply));
  std::string text = attached->took_over_from ? "took over from " + output::shown(*attached->took_over_from) : "";
  return Report{std::move(text), object({{"attached", Value::string(id.to_string())},
                                         {"took_over_from", text_or_null(attached->took_over_from)}})};
}

Result<Report> ws_detach(const std::string& ws, backend::Backend& backend) {
  ORVANE_TRY_ASSIGN(WorkspaceId id, required_ws(address::parse_workspace(ws), backend));
  ORVANE_TRY(backend.control(control::ControlRequest{control::ControlRequest::WorkspaceDetach{id.to_string()}}));
  return Report{"", object({{"detached", Value::string(id.to_string())}})};
}

}  // namespace orvane::commands
