/*
 * Answers the control requests that read or change workspaces, tabs and split trees, with one
 * mutex held for the whole request. Each request checks the workspace, tab or pane it names,
 * changes workspaces_, and pushes a layout delta through changed. Placing a pane also records its
 * seed through placed, which can push an agent-status event. A pane to be placed must already be
 * in the pane table and must not sit in any tab of any workspace. Seeds are erased together with
 * the panes a close removes. record merges a pane's live info from the pane table with its seed.
 */
#include "layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace standin {

namespace machine = orvane_core::core::machine;
namespace control = orvane_core::daemon::control;
using control::ControlReply;
using control::ControlRequest;
using control::ReplyOk;
using control::WireErrorKind;
using machine::LayoutDelta;
using machine::PaneNode;
using machine::Tab;
using machine::Workspace;

namespace {

// Wall-clock seconds since the epoch, stored as a workspace's last_active and an attachment's
// time.
std::uint64_t now_secs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

template <class V>
ControlReply ok(V value) {
  return ControlReply::ok(ReplyOk{std::move(value)});
}

ControlReply no_workspace(const std::string& id) {
  return ControlReply::err(WireErrorKind::NotFound, "no workspace " + id);
}

// The leaf ids in the order collect_panes visits them.
std::vector<std::uint64_t> panes_of(const PaneNode& node) {
  std::vector<std::uint64_t> out;
  node.collect_panes(out);
  return out;
}

// Replaces the leaf of the pane being split by a split of it and the new pane.
bool split_leaf(PaneNode& node, const control::request::PaneSplit& r) {
  // A node is either a leaf or a split; the first leaf holding the pane is replaced and the search
  // stops there.
  if (auto* leaf = std::get_if<machine::PaneLeaf>(&node.node)) {
    if (leaf->pane != r.pane) return false;
    PaneNode old = node;
    PaneNode fresh{machine::PaneLeaf{r.new_pane.pane}};
    // The old leaf is copied before node is overwritten; with first set, the new pane takes side
    // a, e.g. leaf 3 split for new pane 7 gives split(7, 3), otherwise split(3, 7).
    node = PaneNode{machine::PaneSplit{r.axis, r.ratio, r.first ? fresh : old, r.first ? old : fresh}};
    return true;
  }
  auto& split = std::get<machine::PaneSplit>(node.node);
  // Short-circuits, so only one leaf is split; false when the pane is not in this tree.
  return split_leaf(*split.a, r) || split_leaf(*split.b, r);
}

// The tree without the pane's leaf, its sibling taking the split's place;
// none when nothing is left.
std::optional<PaneNode> without(const PaneNode& node, std::uint64_t pane) {
  if (auto* leaf = std::get_if<machine::PaneLeaf>(&node.node)) {
    if (leaf->pane == pane) return std::nullopt;
    return node;
  }
  const auto& split = std::get<machine::PaneSplit>(node.node);
  auto a = without(*split.a, pane);
  auto b = without(*split.b, pane);
  // When one side has lost its last leaf, the other side replaces the split whole, e.g. removing 3
  // from split(3, split(4, 5)) gives split(4, 5) with its own axis and ratio.
  if (!a) return b;
  if (!b) return a;
  // Both sides survive: the split is rebuilt with its axis and ratio unchanged.
  return PaneNode{machine::PaneSplit{split.axis, split.ratio, std::move(*a), std::move(*b)}};
}

std::vector<Tab>::iterator find_tab(Workspace& ws, const machine::TabId& id) {
  return std::find_if(ws.tabs.begin(), ws.tabs.end(), [&](const Tab& t) { return t.id == id; });
}

std::vector<Tab>::iterator tab_holding(Workspace& ws, std::uint64_t pane) {
  return std::find_if(ws.tabs.begin(), ws.tabs.end(), [&](const Tab& t) { return t.root.contains(pane); });
}

ControlReply no_pane(std::uint64_t pane, const machine::WorkspaceId& ws) {
  return ControlReply::err(WireErrorKind::NotFound,
                           "no pane " + std::to_string(pane) + " in workspace " + ws.to_string());
}

// Removes the tab; the first tab left becomes active if it was.
void drop_tab(Workspace& ws, std::vector<Tab>::iterator tab) {
  // The id is copied first because the iterator is invalid after the erase.
  const machine::TabId id = tab->id;
  ws.tabs.erase(tab);
  // The active tab falls back to the first remaining tab, or to none when the workspace has no
  // tabs left.
  if (ws.active_tab == id) ws.active_tab = ws.tabs.empty() ? std::nullopt : std::optional(ws.tabs.front().id);
}

ControlReply no_tab(const machine::TabId& id) {
  return ControlReply::err(WireErrorKind::NotFound, "no tab " + id.to_string());
}

// What the agent facts a client gave say about the pane's agent.
control::PaneAgentState agent_state(std::uint64_t pane, const machine::AgentFacts& facts) {
  // The status is copied only when the facts carry one; otherwise state keeps its default.
  orvane_core::core::cli_agent::AgentSessionState state;
  if (facts.status) state.status = *facts.status;
  state.session_id = facts.session_id;
  state.launch_argv = facts.launch_argv;
  return {pane, facts.agent, std::move(state)};
}

// An agent without a status in its facts stands for one whose status hooks
// are missing: it runs, but reports nothing.
bool reports_state(const machine::PaneSeed& seed) { return seed.agent && seed.agent->status; }

}  // namespace

// The pointer points into workspaces_ and is invalid after any insert into or erase from it.
Workspace* Layout::find(const machine::WorkspaceId& id) {
  auto it = std::find_if(workspaces_.begin(), workspaces_.end(), [&](const Workspace& w) { return w.id == id; });
  return it == workspaces_.end() ? nullptr : &*it;
}

machine::PaneRecord Layout::record(std::uint64_t pane) const {
  machine::PaneRecord out;
  out.id = pane;
  // Live info comes first; a pane absent from the table keeps the record's default cwd, titles and
  // live flag.
  if (auto live = panes_.find(pane)) {
    auto info = live->info();
    if (info.cwd) out.cwd = info.cwd->string();
    out.title = info.title;
    out.osc_title = info.osc_title;
    out.live = info.alive;
  }
  if (auto seed = seeds_.find(pane); seed != seeds_.end()) {
    // The seed's cwd only fills in when the pane table gave none.
    if (!out.cwd) out.cwd = seed->second.cwd;
    out.ssh_spec = seed->second.ssh_spec;
    out.agent = seed->second.agent;
    out.shell = seed->second.shell;
  }
  return out;
}

std::optional<ControlReply> Layout::refuse_placing(std::uint64_t pane) const {
  // The pane must already exist in the pane table, and it is refused if any tab of any workspace
  // holds it, not only the target workspace.
  if (!panes_.find(pane)) return ControlReply::err(WireErrorKind::NotFound, "no pane " + std::to_string(pane));
  for (const Workspace& ws : workspaces_) {
    for (const Tab& tab : ws.tabs) {
      if (tab.root.contains(pane)) {
        return ControlReply::err(
            WireErrorKind::AlreadyExists,
            "pane " + std::to_string(pane) + " is already in a tab of workspace " + ws.id.to_string());
      }
    }
  }
  return std::nullopt;
}

void Layout::changed(const Workspace& workspace, LayoutDelta delta) {
  // Each delta goes out as a Layout event tagged with the workspace's id string.
  peers_.push(control::ControlEvent{control::event::Layout{workspace.id.to_string(), std::move(delta)}});
}

void Layout::placed(const machine::PaneSeed& seed) {
  // A later placement of the same pane overwrites its earlier seed.
  seeds_[seed.pane] = seed;
  if (!reports_state(seed)) return;
  // A pane placed with an agent's facts and status reports that agent's state.
  auto json = orvane_core::base::json::to_value(agent_state(seed.pane, *seed.agent).state);
  // If the state does not convert to JSON, the event is dropped without error.
  if (json) peers_.push(control::ControlEvent{control::event::AgentStatus{seed.pane, std::move(*json)}});
}

std::optional<ControlReply> Layout::handle(const ControlRequest& request, const ControlPeer& caller) {
  using namespace machine::delta;
  // The lock is held across the whole visit, so find, record, refuse_placing, changed and placed
  // all run under it.
  std::lock_guard guard(lock_);
  return std::visit(
      [&](const auto& r) -> std::optional<ControlReply> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, ControlRequest::MachineGet>) {
          // Holds a copy of the workspaces and one record for each pane the pane table lists,
          // including panes not placed in any tab.
          machine::Machine m{workspaces_, {}};
          for (const auto& info : panes_.list()) m.panes.push_back(record(info.pane_id));
          return ok(ReplyOk::MachineTree{std::move(m)});
        } else if constexpr (std::is_same_v<R, ControlRequest::WorkspaceTree>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          return ok(ReplyOk::WorkspaceTree{*ws});
        } else if constexpr (std::is_same_v<R, ControlRequest::WorkspaceCreate>) {
          // An explicit id that already exists is refused; without an id, a random one is drawn.
          if (r.workspace && find(*r.workspace)) {
            return ControlReply::err(WireErrorKind::AlreadyExists,
                                     "workspace " + r.workspace->to_string() + " already exists");
          }
          Workspace ws;
          ws.id = r.workspace.value_or(machine::WorkspaceId::new_random());
          ws.name = r.name;
          ws.last_active = now_secs();
          workspaces_.push_back(ws);
          // The workspace is copied into the list, and the local copy is both announced and
          // returned.
          changed(ws, {WorkspaceCreated{ws}});
          return ok(ReplyOk::WorkspaceTree{std::move(ws)});
        } else if constexpr (std::is_same_v<R, ControlRequest::WorkspaceRename>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          ws->name = r.name;
          changed(*ws, {WorkspaceRenamed{r.name}});
          return ok(ReplyOk::Unit{});
        } else if constexpr (std::is_same_v<R, ControlRequest::WorkspaceRemove>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          std::vector<std::uint64_t> removed;
          // Panes are collected from every tab before anything is erased; only their seeds are
          // dropped here, and the reply lists them.
          for (const Tab& tab : ws->tabs) tab.root.collect_panes(removed);
          for (std::uint64_t pane : removed) seeds_.erase(pane);
          // Moved out before erase_if so the deleted event can still name it; erase_if matches by
          // id.
          Workspace gone = std::move(*ws);
          std::erase_if(workspaces_, [&](const Workspace& w) { return w.id == gone.id; });
          changed(gone, {WorkspaceDeleted{}});
          return ok(ReplyOk::Panes{std::move(removed)});
        } else if constexpr (std::is_same_v<R, ControlRequest::WorkspaceAttach> ||
                             std::is_same_v<R, ControlRequest::WorkspaceDetach>) {
          // These two requests carry the id as a string; one that does not parse is reported like
          // an unknown workspace.
          auto id = machine::WorkspaceId::from_str(r.id);
          Workspace* ws = id ? find(*id) : nullptr;
          if (!ws) return no_workspace(r.id);
          if constexpr (std::is_same_v<R, ControlRequest::WorkspaceDetach>) {
            // Only the caller holding the attachment's token detaches it; any other caller gets
            // Unit and nothing changes.
            if (ws->attachment && ws->attachment->token == caller.token()) ws->attachment.reset();
            return ok(ReplyOk::Unit{});
          } else {
            std::optional<std::string> took_over_from;
            // An attach under a different token preempts: only peers whose token equals the
            // previous holder's get Preempted, and the reply names the previous hostname.
            // Re-attaching with the same token just refreshes the time, with no event.
            if (ws->attachment && ws->attachment->token != caller.token()) {
              took_over_from = ws->attachment->hostname;
              const std::string previous = ws->attachment->token;
              peers_.push(control::ControlEvent{control::event::Preempted{ws->id.to_string(), caller.hostname()}},
                          [&](const ControlPeer& peer) { return peer.token() == previous; });
            }
            ws->attachment = machine::Attachment{caller.token(), caller.hostname(), now_secs()};
            return ok(ReplyOk::Attached{std::move(took_over_from)});
          }
        } else if constexpr (std::is_same_v<R, ControlRequest::TabCreate>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          // The pane is checked before the tab id, so a pane already placed is reported even when
          // the tab id also clashes.
          if (auto refused = refuse_placing(r.pane.pane)) return refused;
          if (r.tab && find_tab(*ws, *r.tab) != ws->tabs.end()) {
            return ControlReply::err(WireErrorKind::AlreadyExists, "tab " + r.tab->to_string() + " already exists");
          }
          Tab tab{r.tab.value_or(machine::TabId::new_random()), std::nullopt, std::nullopt,
                  PaneNode{machine::PaneLeaf{r.pane.pane}}};
          // The position is clamped to the tab count, e.g. at 9 with 2 tabs inserts at 2, the end;
          // a missing position appends.
          const std::uint64_t at = std::min<std::uint64_t>(r.at.value_or(ws->tabs.size()), ws->tabs.size());
          ws->tabs.insert(ws->tabs.begin() + static_cast<std::ptrdiff_t>(at), tab);
          // A workspace's first tab becomes active; later tabs leave the active one unchanged.
          if (!ws->active_tab) ws->active_tab = tab.id;
          changed(*ws, {TabCreated{at, tab}});
          // Placed after the layout delta is pushed, so any agent-status event follows it.
          placed(r.pane);
          return ok(ReplyOk::TabTree{std::move(tab)});
        } else if constexpr (std::is_same_v<R, ControlRequest::TabClose>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          auto tab = find_tab(*ws, r.tab);
          if (tab == ws->tabs.end()) return no_tab(r.tab);
          // Every pane of the closed tab loses its seed, and the reply lists them all.
          std::vector<std::uint64_t> removed = panes_of(tab->root);
          for (std::uint64_t pane : removed) seeds_.erase(pane);
          drop_tab(*ws, tab);
          changed(*ws, {TabClosed{r.tab}});
          return ok(ReplyOk::Panes{std::move(removed)});
        } else if constexpr (std::is_same_v<R, ControlRequest::TabRename>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          auto tab = find_tab(*ws, r.tab);
          if (tab == ws->tabs.end()) return no_tab(r.tab);
          tab->name = r.name;
          changed(*ws, {TabRenamed{r.tab, r.name}});
          return ok(ReplyOk::Unit{});
        } else if constexpr (std::is_same_v<R, ControlRequest::TabMove>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          auto tab = find_tab(*ws, r.tab);
          if (tab == ws->tabs.end()) return no_tab(r.tab);
          // The tab is erased before clamping, so to counts positions among the remaining tabs,
          // e.g. moving the first of three tabs with to 5 gives 2, the end; the active tab is
          // untouched.
          Tab moving = std::move(*tab);
          ws->tabs.erase(tab);
          const std::uint64_t to = std::min<std::uint64_t>(r.to, ws->tabs.size());
          ws->tabs.insert(ws->tabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
          changed(*ws, {TabMoved{r.tab, to}});
          return ok(ReplyOk::Unit{});
        } else if constexpr (std::is_same_v<R, ControlRequest::PaneSplit>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          auto tab = tab_holding(*ws, r.pane);
          if (tab == ws->tabs.end()) return no_pane(r.pane, r.workspace);
          // The ratio must lie strictly between 0 and 1; NaN and infinities are refused too.
          if (!std::isfinite(r.ratio) || r.ratio <= 0 || r.ratio >= 1) {
            return ControlReply::err(WireErrorKind::InvalidInput, "a split ratio lies between 0 and 1");
          }
          if (auto refused = refuse_placing(r.new_pane.pane)) return refused;
          // The result can be ignored because tab_holding has already found the pane in this tree.
          split_leaf(tab->root, r);
          seeds_[r.new_pane.pane] = r.new_pane;
          // The record is built after the seed is stored, so the delta carries the new pane's seed
          // fields.
          changed(*ws, {TabRestructured{*tab, record(r.new_pane.pane)}});
          placed(r.new_pane);
          return ok(ReplyOk::Unit{});
        } else if constexpr (std::is_same_v<R, ControlRequest::PaneClose>) {
          Workspace* ws = find(r.workspace);
          if (!ws) return no_workspace(r.workspace.to_string());
          auto tab = tab_holding(*ws, r.pane);
          if (tab == ws->tabs.end()) return no_pane(r.pane, r.workspace);
          // The seed goes whether the tab survives or not.
          seeds_.erase(r.pane);
          // Closing a tab's last pane closes the tab itself and sends TabClosed instead of
          // TabRestructured.
          if (auto rest = without(tab->root, r.pane)) {
            tab->root = std::move(*rest);
            changed(*ws, {TabRestructured{*tab, std::nullopt}});
          } else {
            const machine::TabId closed = tab->id;
            drop_tab(*ws, tab);
            changed(*ws, {TabClosed{closed}});
          }
          return ok(ReplyOk::Panes{{r.pane}});
        } else if constexpr (std::is_same_v<R, ControlRequest::AgentStates>) {
          std::vector<control::PaneAgentState> states;
          // Only seeds whose agent reports a status are listed, in ascending pane id order as the
          // map keeps them.
          for (const auto& [pane, seed] : seeds_) {
            if (reports_state(seed)) states.push_back(agent_state(pane, *seed.agent));
          }
          return ok(ReplyOk::AgentStates{std::move(states)});
        } else {
          // Returning none for any other request leaves it for another handler.
          return std::nullopt;
        }
      },
      request.req);
}

}  // namespace standin
