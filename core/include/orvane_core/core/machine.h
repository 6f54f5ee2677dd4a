/*
 * Describes the layout a server reports and the changes it sends, as plain records whose static
 * json_record or json_variants functions give the base JSON code each type's name and fields. A
 * Machine holds two flat lists: workspaces, whose tabs each hold a PaneNode split tree, and pane
 * records. A tree's leaves carry only a numeric pane id, the same type as PaneRecord::id, not the
 * record itself. PaneNode and PaneSplit refer to each other through base::Box. LayoutDelta wraps
 * one change; changes about a tab name it by TabId, and RatioChanged names a split by a path of
 * Sides.
 */
#pragma once
// The layout model the server reports: workspaces, tabs, split trees of
// panes, pane records, the whole machine tree and the changes to it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvane_core/base/box.h"
#include "orvane_core/base/one_of.h"
#include "orvane_core/base/record.h"
#include "orvane_core/base/uuid_codec.h"
#include "orvane_core/core/cli_agent.h"
#include "orvane_core/core/session.h"
#include "orvane_core/daemon/shell_spec.h"
#include "orvane_core/daemon/ssh.h"

namespace orvane_core::core::machine {

using session::WorkspaceId;

// Compared and ordered by its UUID alone through the defaulted operator<=>, so tab ids can be
// sorted or used as ordered map keys; new_random draws from Uuid::new_v4.
struct TabId {
  static constexpr std::string_view json_id_name = "TabId";
  base::Uuid uuid;
  static TabId new_random() { return {base::Uuid::new_v4()}; }
  std::string to_string() const { return uuid.to_string(); }
  friend auto operator<=>(const TabId&, const TabId&) = default;
};

// Each axis lists both a lower-case and a capitalised spelling in its table entry.
enum class Axis { Horizontal, Vertical };
constexpr auto json_enum(Axis) {
  using base::json::EnumEntry;
  return base::json::unit_enum<Axis>("Axis", std::array{EnumEntry<Axis>{Axis::Horizontal, "horizontal", "Horizontal"},
                                                        EnumEntry<Axis>{Axis::Vertical, "vertical", "Vertical"}});
}

// One child of a split; a list of sides is a path from a tab's root.
enum class Side { A, B };
// The step type of RatioChanged::path.
constexpr auto json_enum(Side) {
  using base::json::EnumEntry;
  return base::json::unit_enum<Side>("Side", std::array{EnumEntry<Side>{Side::A, "a"}, EnumEntry<Side>{Side::B, "b"}});
}

// Declared ahead because PaneSplit holds its two subtrees as base::Box<PaneNode> before PaneNode
// is complete.
struct PaneNode;

// Its record name "Leaf" is also the name PaneNode gives this alternative; pane has no fallback,
// unlike most fields in this file.
struct PaneLeaf {
  std::uint64_t pane = 0;
  static constexpr auto json_record() {
    return base::json::record<PaneLeaf>("Leaf", base::json::field("pane", &PaneLeaf::pane));
  }
};

// Fallback for PaneSplit::ratio when read; the in-class 0.5f covers only a PaneSplit built in
// code.
float half();

// Of the four fields only ratio carries a fallback; axis, a and b have none.
struct PaneSplit {
  Axis axis = Axis::Horizontal;
  float ratio = 0.5f;
  base::Box<PaneNode> a;
  base::Box<PaneNode> b;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<PaneSplit>("Split", field("axis", &PaneSplit::axis),
                                         field("ratio", &PaneSplit::ratio).or_else(half), field("a", &PaneSplit::a),
                                         field("b", &PaneSplit::b));
  }
};

// A tab's split tree: a leaf holding a pane id, or a split into two subtrees.
struct PaneNode {
  using Leaf = PaneLeaf;
  using Split = PaneSplit;
  // The alternatives appear in the same order as the alt entries in json_variants.
  std::variant<PaneLeaf, PaneSplit> node;

  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<PaneNode>("PaneNode", &PaneNode::node, alt<PaneLeaf>("Leaf"), alt<PaneSplit>("Split"));
  }

  // Appends the pane ids of the leaves, left to right (a before b).
  void collect_panes(std::vector<std::uint64_t>& out) const;
  bool contains(std::uint64_t pane) const;
};

// A tab read without an id gets a fresh one from TabId::new_random, so reading the same id-less
// JSON twice gives two different ids; root has no fallback.
struct Tab {
  TabId id;
  std::optional<std::string> name;
  std::optional<std::string> sidebar_group;
  PaneNode root;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<Tab>("Tab", field("id", &Tab::id).or_else(TabId::new_random),
                                   field("name", &Tab::name).or_default(),
                                   field("sidebar_group", &Tab::sidebar_group).or_default(), field("root", &Tab::root));
  }
};

// The client attached to a workspace. The token is held in memory only: no
// JSON form carries it, and debug text does not show it.
struct Attachment {
  std::string token;
  std::string hostname;
  std::uint64_t since = 0;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<Attachment>("Attachment", field("hostname", &Attachment::hostname).or_default(),
                                          field("since", &Attachment::since).or_default());
  }
};

// Like Tab, an id-less workspace gets a random WorkspaceId. folder and attachment are the only
// fields in this file marked skip_none, so an absent value is left out when written.
struct Workspace {
  WorkspaceId id;
  std::optional<std::string> name;
  std::uint64_t last_active = 0;
  std::optional<std::filesystem::path> folder;
  std::vector<Tab> tabs;
  // Names a tab by id; nothing in this type ties it to an entry of tabs.
  std::optional<TabId> active_tab;
  std::optional<Attachment> attachment;
  static constexpr auto json_record() {
    using base::json::field;
    using W = Workspace;
    return base::json::record<W>(
        "Workspace", field("id", &W::id).or_else(WorkspaceId::new_random), field("name", &W::name).or_default(),
        field("last_active", &W::last_active).or_default(), field("folder", &W::folder).or_default().skip_none(),
        field("tabs", &W::tabs).or_default(), field("active_tab", &W::active_tab).or_default(),
        field("attachment", &W::attachment).or_default().skip_none());
  }
};

// agent is the one field without a fallback; the Claude initialiser only sets what a value built
// in code starts with.
struct AgentFacts {
  cli_agent::CLIAgent agent = cli_agent::CLIAgent::Claude;
  std::optional<std::string> session_id;
  std::optional<std::vector<std::string>> launch_argv;
  std::optional<cli_agent::AgentStatus> status;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<AgentFacts>(
        "AgentFacts", field("agent", &AgentFacts::agent), field("session_id", &AgentFacts::session_id).or_default(),
        field("launch_argv", &AgentFacts::launch_argv).or_default(), field("status", &AgentFacts::status).or_default());
  }
};

// Only id has no fallback; every other field falls back to its default, so a record without live
// reads as not live.
struct PaneRecord {
  std::uint64_t id = 0;
  std::optional<std::string> cwd;
  std::string title;
  std::optional<std::string> osc_title;
  std::optional<base::Box<daemon::protocol::NativeSshSpec>> ssh_spec;
  std::optional<AgentFacts> agent;
  std::optional<daemon::protocol::ShellSpec> shell;
  bool live = false;
  static constexpr auto json_record() {
    using base::json::field;
    using P = PaneRecord;
    return base::json::record<P>("PaneRecord", field("id", &P::id), field("cwd", &P::cwd).or_default(),
                                 field("title", &P::title).or_default(), field("osc_title", &P::osc_title).or_default(),
                                 field("ssh_spec", &P::ssh_spec).or_default(), field("agent", &P::agent).or_default(),
                                 field("shell", &P::shell).or_default(), field("live", &P::live).or_default());
  }
};

// What the client tells the server about a pane a layout request places.
// Written only.
struct PaneSeed {
  // Unlike PaneRecord, no field here has a fallback, and title, osc_title and live are not
  // carried.
  std::uint64_t pane = 0;
  std::optional<std::string> cwd;
  std::optional<base::Box<daemon::protocol::NativeSshSpec>> ssh_spec;
  std::optional<AgentFacts> agent;
  std::optional<daemon::protocol::ShellSpec> shell;
  static constexpr auto json_record() {
    using base::json::field;
    using S = PaneSeed;
    return base::json::record<S>("PaneSeed", field("pane", &S::pane), field("cwd", &S::cwd),
                                 field("ssh_spec", &S::ssh_spec), field("agent", &S::agent), field("shell", &S::shell));
  }
};

// The whole layout of one machine. Read only.
struct Machine {
  // Panes are kept apart from the workspaces; a tab's tree reaches them only by the numeric id its
  // leaves carry.
  std::vector<Workspace> workspaces;
  std::vector<PaneRecord> panes;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<Machine>("Machine", field("workspaces", &Machine::workspaces).or_default(),
                                       field("panes", &Machine::panes).or_default());
  }
};

// ---------------------------------------------------------------------------
// Layout changes. In the array form every field must be there, optional
// ones as null.

namespace delta {

// Carries the whole workspace, its tabs and their trees included.
struct WorkspaceCreated {
  Workspace workspace;
  static constexpr auto json_record() {
    return base::json::record<WorkspaceCreated>("WorkspaceCreated",
                                                base::json::field("workspace", &WorkspaceCreated::workspace));
  }
};
// name is optional yet has no fallback, in keeping with the rule above that optional fields appear
// as null in the array form.
struct WorkspaceRenamed {
  std::optional<std::string> name;
  static constexpr auto json_record() {
    return base::json::record<WorkspaceRenamed>("WorkspaceRenamed", base::json::field("name", &WorkspaceRenamed::name));
  }
};
struct WorkspaceFolderSet {
  std::optional<std::filesystem::path> folder;
  static constexpr auto json_record() {
    return base::json::record<WorkspaceFolderSet>("WorkspaceFolderSet",
                                                  base::json::field("folder", &WorkspaceFolderSet::folder));
  }
};
// Has no fields and no json_record; the kind of change alone carries its meaning.
struct WorkspaceDeleted {};
struct WorkspaceTouched {
  std::uint64_t last_active = 0;
  static constexpr auto json_record() {
    return base::json::record<WorkspaceTouched>("WorkspaceTouched",
                                                base::json::field("last_active", &WorkspaceTouched::last_active));
  }
};
struct ActiveTabChanged {
  TabId tab;
  static constexpr auto json_record() {
    return base::json::record<ActiveTabChanged>("ActiveTabChanged", base::json::field("tab", &ActiveTabChanged::tab));
  }
};
struct TabCreated {
  std::uint64_t at = 0;
  Tab tab;
  static constexpr auto json_record() {
    return base::json::record<TabCreated>("TabCreated", base::json::field("at", &TabCreated::at),
                                          base::json::field("tab", &TabCreated::tab));
  }
};
struct TabClosed {
  TabId tab;
  static constexpr auto json_record() {
    return base::json::record<TabClosed>("TabClosed", base::json::field("tab", &TabClosed::tab));
  }
};
struct TabRenamed {
  TabId tab;
  std::optional<std::string> name;
  static constexpr auto json_record() {
    return base::json::record<TabRenamed>("TabRenamed", base::json::field("tab", &TabRenamed::tab),
                                          base::json::field("name", &TabRenamed::name));
  }
};
struct TabMoved {
  TabId tab;
  std::uint64_t to = 0;
  static constexpr auto json_record() {
    return base::json::record<TabMoved>("TabMoved", base::json::field("tab", &TabMoved::tab),
                                        base::json::field("to", &TabMoved::to));
  }
};
struct TabRegrouped {
  TabId tab;
  std::optional<std::string> group;
  static constexpr auto json_record() {
    return base::json::record<TabRegrouped>("TabRegrouped", base::json::field("tab", &TabRegrouped::tab),
                                            base::json::field("group", &TabRegrouped::group));
  }
};
// Carries the whole tab, tree included, with an optional PaneRecord beside it instead of an edit
// to the old tree.
struct TabRestructured {
  Tab tab;
  std::optional<PaneRecord> pane;
  static constexpr auto json_record() {
    return base::json::record<TabRestructured>("TabRestructured", base::json::field("tab", &TabRestructured::tab),
                                               base::json::field("pane", &TabRestructured::pane));
  }
};
// path names the split by the sides taken from the tab's root, e.g. [a, b] is the b child of the
// root's a child; ratio starts at 0 here, not 0.5f as in PaneSplit.
struct RatioChanged {
  TabId tab;
  std::vector<Side> path;
  float ratio = 0;
  static constexpr auto json_record() {
    return base::json::record<RatioChanged>("RatioChanged", base::json::field("tab", &RatioChanged::tab),
                                            base::json::field("path", &RatioChanged::path),
                                            base::json::field("ratio", &RatioChanged::ratio));
  }
};
// Sends a full PaneRecord, not only the fields that changed.
struct PaneFacts {
  PaneRecord pane;
  static constexpr auto json_record() {
    return base::json::record<PaneFacts>("PaneFacts", base::json::field("pane", &PaneFacts::pane));
  }
};

}  // namespace delta

// One change to the layout of one workspace.
struct LayoutDelta {
  // The alternatives are in the same order as the alt entries in json_variants; keep both lists in
  // step when adding a change.
  std::variant<delta::WorkspaceCreated, delta::WorkspaceRenamed, delta::WorkspaceFolderSet, delta::WorkspaceDeleted,
               delta::WorkspaceTouched, delta::ActiveTabChanged, delta::TabCreated, delta::TabClosed, delta::TabRenamed,
               delta::TabMoved, delta::TabRegrouped, delta::TabRestructured, delta::RatioChanged, delta::PaneFacts>
      change;
  ORVANE_ONE_OF(LayoutDelta, change);

  static constexpr auto json_variants() {
    using base::json::alt;
    using namespace delta;
    // Each change lists a snake_case name and a PascalCase name.
    return base::json::variants<LayoutDelta>(
        "LayoutDelta", &LayoutDelta::change, alt<WorkspaceCreated>("workspace_created", "WorkspaceCreated"),
        alt<WorkspaceRenamed>("workspace_renamed", "WorkspaceRenamed"),
        alt<WorkspaceFolderSet>("workspace_folder_set", "WorkspaceFolderSet"),
        alt<WorkspaceDeleted>("workspace_deleted", "WorkspaceDeleted"),
        alt<WorkspaceTouched>("workspace_touched", "WorkspaceTouched"),
        alt<ActiveTabChanged>("active_tab_changed", "ActiveTabChanged"), alt<TabCreated>("tab_created", "TabCreated"),
        alt<TabClosed>("tab_closed", "TabClosed"), alt<TabRenamed>("tab_renamed", "TabRenamed"),
        alt<TabMoved>("tab_moved", "TabMoved"), alt<TabRegrouped>("tab_regrouped", "TabRegrouped"),
        alt<TabRestructured>("tab_restructured", "TabRestructured"), alt<RatioChanged>("ratio_changed", "RatioChanged"),
        alt<PaneFacts>("pane_facts", "PaneFacts"));
  }
};

}  // namespace orvane_core::core::machine

namespace orvane_core::base::json {

// An attachment's debug text names its token only as redacted: it is the
// attached client's credential.
template <>
struct Codec<core::machine::Attachment> {
  // Reads come either from a parsed Value, reporting through Status, or from a Reader, reporting
  // success as a bool; write and debug work from the attachment's fields.
  static Status read(const Value& v, core::machine::Attachment& out, const ReadContext& cx);
  static bool read(Reader& r, core::machine::Attachment& out);
  static void write(Writer& w, const core::machine::Attachment& a);
  static void debug(std::string& out, const core::machine::Attachment& a);
};

}  // namespace orvane_core::base::json
