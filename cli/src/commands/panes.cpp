/*
 * Lists and closes panes by combining two views: the layout fetched from the server (workspaces,
 * tabs, split trees) and the server's own list of running panes. pane_ls walks the layout and
 * attaches each pane's record. pane_ls_all walks the running list and, through the held_panes map,
 * marks as orphans the panes no tab holds. pane_close turns targets, the orphan list or the
 * calling shell's pane into ids, and closes each through close_one. Per-pane failures are
 * collected, warned about and turned into exit status 1; a failed pane listing instead ends the
 * command at once.
 */
#include "commands/panes.h"

#include <algorithm>
#include <unordered_map>

#include "address/resolve.h"
#include "commands/command.h"
#include "commands/json_of.h"
#include "commands/steps.h"
#include "orvane_core/base/unicode.h"
#include "orvane_core/core/tab_view.h"
#include "output/output.h"
#include "output/warn.h"

namespace orvane::commands {
namespace {

namespace control = orvane_core::daemon::control;
namespace machine = orvane_core::core::machine;
namespace json = orvane_core::base::json;
namespace unicode = orvane_core::base::unicode;
namespace protocol = orvane_core::daemon::protocol;
namespace tab_view = orvane_core::core::tab_view;
using orvane_core::base::ErrorKind;
using orvane_core::base::fail;
using orvane_core::core::session::WorkspaceId;
using json::Value;

// The first workspace, in walking order, whose tabs hold each pane: walking
// workspaces, tabs and split trees in order, a pane held twice counts as
// held by the first.
std::unordered_map<std::uint64_t, const machine::Workspace*> held_panes(const machine::Machine& snapshot) {
  std::unordered_map<std::uint64_t, const machine::Workspace*> out;
  // One buffer is reused across tabs and cleared before each tab, so every tab's panes are
  // collected on their own.
  std::vector<std::uint64_t> panes;
  for (const auto& workspace : snapshot.workspaces) {
    for (const auto& tab : workspace.tabs) {
      panes.clear();
      tab.root.collect_panes(panes);
      for (std::uint64_t pane : panes) out.try_emplace(pane, &workspace);
    }
  }
  return out;
}

const machine::Workspace* holder(const std::unordered_map<std::uint64_t, const machine::Workspace*>& held,
                                 std::uint64_t pane) {
  // nullptr means no tab holds the pane, which is how callers detect orphans.
  auto found = held.find(pane);
  return found == held.end() ? nullptr : found->second;
}

// The first `count` characters, not bytes.
std::string_view leading_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
    // Advancing by at least one byte means a decode length of zero cannot stall the loop. For
    // "héllo" with count 2, end goes to 1 and then to 3, because é takes two bytes.
    end += std::max<std::size_t>(unicode::decode(text, end).length, 1);
  }
  return text.substr(0, end);
}

// Panes are addressed as %N; pane 7 prints as %7.
std::string pane_address(std::uint64_t pane) { return "%" + std::to_string(pane); }

Value id_list(const std::vector<std::uint64_t>& ids) {
  Value out = Value::array();
  for (std::uint64_t id : ids) out.as_array().push_back(Value::u64(id));
  return out;
}

// Appended after the orphan count, so 3 orphans print as "3 pane(s) held by no workspace — ..."
// with the hints after it.
const char* const ORPHANS_NOTE =
    " pane(s) held by no workspace — `orvane tab new --pane %<id>` puts one back in a tab, `orvane pane close "
    "%<id>` stops one, `orvane pane close --orphans` stops all of them\n";

// A pane of a tab as `pane ls` lists it, with what the first record of the
// pane says; the texts are the records' own.
struct LaidOutPane {
  std::uint64_t pane = 0;
  WorkspaceId workspace;
  machine::TabId tab;
  // Views into the snapshot's pane records, so a row is valid only while the snapshot it was built
  // from lives.
  std::optional<std::string_view> cwd;
  std::optional<bool> live;  // none: the pane has no record
  // The table names the workspace.
  const machine::Workspace* holder = nullptr;

  // The JSON form leaves holder out; workspace and tab give the pane's place.
  static constexpr auto json_record() {
    using json::field;
    using P = LaidOutPane;
    return json::record<P>("LaidOutPane", field("pane", &P::pane), field("workspace", &P::workspace),
                           field("tab", &P::tab), field("cwd", &P::cwd), field("live", &P::live));
  }
};

struct LaidOutPanes {
  std::vector<LaidOutPane> panes;
  static constexpr auto json_record() {
    return json::record<LaidOutPanes>("LaidOutPanes", json::field("panes", &LaidOutPanes::panes));
  }
};

// Every pane of the tabs of the workspaces listed (all, or `only`), in
// order.
std::vector<LaidOutPane> laid_out_panes(const machine::Machine& snapshot, const std::optional<WorkspaceId>& only) {
  // An index over the snapshot's pane records, queried once per pane below.
  const tab_view::RecordIndex records(snapshot.panes);
  std::vector<LaidOutPane> out;
  std::vector<std::uint64_t> ids;
  for (const auto& workspace : snapshot.workspaces) {
    // With only set, every other workspace is skipped; an id that matches no workspace gives an
    // empty list.
    if (only && workspace.id != *only) continue;
    for (const auto& tab : workspace.tabs) {
      ids.clear();
      tab.root.collect_panes(ids);
      for (std::uint64_t pane : ids) {
        // cwd and live start empty and are filled only when a record exists, so a pane without one
        // prints "-" and "?".
        LaidOutPane& row = out.emplace_back(LaidOutPane{pane, workspace.id, tab.id, {}, {}, &workspace});
        if (const machine::PaneRecord* record = records.find(pane)) {
          row.cwd = record->cwd;
          row.live = record->live;
        }
      }
    }
  }
  return out;
}

void laid_out_table(output::Sink& out, const std::vector<LaidOutPane>& panes, const resolve::TabOrdinals& ordinals) {
  out.table({"PANE", "WS", "TAB", "CWD", "LIVE"}, [&](output::Rows& rows) {
    std::string short_name;
    for (const LaidOutPane& row : panes) {
      if (out.failed()) return;
      // The name is the workspace's own, referred to by every row.
      std::string_view name;
      // A named workspace shows its name. An unnamed one shows the short form of its uuid, kept in
      // short_name outside the loop so the view still points at live storage when the row is
      // added.
      if (row.holder->name) {
        name = *row.holder->name;
      } else {
        short_name = resolve::short_id(row.workspace.uuid);
        name = short_name;
      }
      // The tab shows as @ followed by its machine-wide ordinal, or @0 when ordinals has none for
      // it; live shows yes, no, or ? for a pane with no record.
      rows.add({pane_address(row.pane), name, "@" + std::to_string(ordinals.of(row.tab).value_or(0)),
                row.cwd.value_or("-"), row.live ? (*row.live ? "yes" : "no") : "?"});
    }
  });
}

// A pane the server runs as `pane ls --all` lists it; the texts are the
// server's own.
struct RunningPane {
  std::uint64_t pane = 0;
  std::optional<WorkspaceId> workspace;  // none: no tab holds it
  // Derived from workspace: it is true exactly when no tab holds the pane.
  bool orphan = false;
  std::optional<std::string_view> owner;
  std::string_view title;
  std::optional<std::string_view> cwd;
  bool live = false;

  static constexpr auto json_record() {
    using json::field;
    using P = RunningPane;
    return json::record<P>("RunningPane", field("pane", &P::pane), field("workspace", &P::workspace),
                           field("orphan", &P::orphan), field("owner", &P::owner), field("title", &P::title),
                           field("cwd", &P::cwd), field("live", &P::live));
  }
};

struct RunningPanes {
  std::vector<RunningPane> panes;
  std::uint64_t orphans = 0;
  static constexpr auto json_record() {
    using json::field;
    return json::record<RunningPanes>("RunningPanes", field("panes", &RunningPanes::panes),
                                      field("orphans", &RunningPanes::orphans));
  }
};

// The panes the server lists, in its order, each with the workspace that
// holds it.
RunningPanes running_panes(const std::vector<protocol::PaneInfo>& listed,
                           const std::unordered_map<std::uint64_t, const machine::Workspace*>& held) {
  RunningPanes out;
  out.panes.reserve(listed.size());
  for (const auto& info : listed) {
    RunningPane& row = out.panes.emplace_back();
    row.pane = info.pane_id;
    // A pane found in held gets that workspace's id; otherwise workspace stays empty and the row
    // counts as an orphan.
    if (const machine::Workspace* workspace = holder(held, info.pane_id)) row.workspace = workspace->id;
    row.orphan = !row.workspace;
    row.owner = info.owner;
    row.title = info.title;
    // A path read from a reply is UTF-8 already.
    if (info.cwd) row.cwd = info.cwd->native();
    row.live = info.alive;
    // Counts the rows marked as orphans above, so it equals the number of rows with no workspace.
    out.orphans += row.orphan ? 1 : 0;
  }
  return out;
}

void running_table(output::Sink& out, const RunningPanes& running) {
  out.table({"PANE", "WS", "OWNER", "CWD", "LIVE"}, [&](output::Rows& rows) {
    for (const RunningPane& row : running.panes) {
      if (out.failed()) return;
      std::string_view owner = "-";
      // The owner is shown only when it differs from the holding workspace's id, and then cut to 8
      // characters; an owner that is absent or equal to the holder prints "-".
      if (row.owner && !(row.workspace && *row.owner == row.workspace->to_string())) {
        owner = leading_chars(*row.owner, 8);
      }
      rows.add({pane_address(row.pane), row.workspace ? resolve::short_id(row.workspace->uuid) : "-", owner,
                row.cwd.value_or("-"), row.live ? "yes" : "no"});
    }
  });
  // The note follows the table only when at least one listed pane is an orphan.
  if (running.orphans > 0) out.raw("\n" + std::to_string(running.orphans) + ORPHANS_NOTE);
}

// One pane of pane_close: what the server was asked, and why it failed.
Status close_one(std::uint64_t pane, const machine::Machine& snapshot,
                 std::optional<std::vector<std::uint64_t>>& live_ids, backend::Backend& backend, bool& list_failed) {
  // A pane a tab holds is closed through the layout with PaneClose, and the panes the server
  // reports as removed are then passed on to be hung up.
  if (const machine::Workspace* workspace = workspace_holding(snapshot, pane)) {
    ORVANE_TRY_ASSIGN(auto removed, backend::ask<control::ReplyOk::Panes>(
                                        backend, control::ControlRequest::PaneClose{workspace->id, pane}));
    return hang_up_removed_panes("PaneClose", removed, backend);
  }
  // The running list is fetched at most once per pane_close call: live_ids is shared across all
  // ids and filled on the first pane no tab holds.
  if (!live_ids) {
    auto listed = backend.list_panes();
    if (!listed) {
      // A failed listing is flagged apart from ordinary per-pane failures, because pane_close then
      // stops instead of going on to the next id.
      list_failed = true;
      return fail(std::move(listed).error());
    }
    live_ids.emplace();
    for (const auto& info : *listed) live_ids->push_back(info.pane_id);
  }
  // An unheld pane missing from the running list is NotFound; one that is in the list is killed
  // directly.
  if (std::find(live_ids->begin(), live_ids->end(), pane) == live_ids->end()) {
    return fail(ErrorKind::NotFound, "no such pane");
  }
  return backend.kill_pane(pane);
}

}  // namespace

Result<Report> pane_ls(const std::optional<std::string>& ws, bool all, backend::Backend& backend, Shown shown) {
  // The ws text is ignored here; the parser's conflicts_with keeps --all and a workspace from
  // being given together.
  if (all) return pane_ls_all(backend, shown);
  ORVANE_TRY_ASSIGN(auto snapshot, fetch_machine(backend));
  std::optional<WorkspaceId> only;
  if (ws) {
    // The text is parsed as a workspace address and resolved against the snapshot; a text that
    // matches no workspace ends the command with the resolver's error.
    ORVANE_TRY_ASSIGN(auto* found, resolve::workspace(snapshot.workspaces, address::parse_workspace(*ws)));
    only = found->id;
  }
  LaidOutPanes listed{laid_out_panes(snapshot, only)};
  // The JSON form is returned even for an empty list, while the text form prints "no panes".
  if (shown == Shown::Json) return json_report(listed, BadText::Null);
  if (listed.panes.empty()) return Report{"no panes\n", {}};
  // Numbered across the machine, whichever workspace was asked for.
  const resolve::TabOrdinals ordinals(snapshot.workspaces);
  Report report;
  ORVANE_TRY_ASSIGN(report.text,
                    output::render([&](output::Sink& out) { laid_out_table(out, listed.panes, ordinals); }));
  return report;
}

Result<Report> pane_ls_all(backend::Backend& backend, Shown shown) {
  ORVANE_TRY_ASSIGN(auto snapshot, fetch_machine(backend));
  ORVANE_TRY_ASSIGN(auto listed, backend.list_panes());
  // The layout tells who holds each pane and the server's list tells what runs; a pane that shows
  // up in the list but not in the earlier snapshot is counted as an orphan here.
  const RunningPanes running = running_panes(listed, held_panes(snapshot));
  if (shown == Shown::Json) return json_report(running, BadText::Null);
  if (running.panes.empty()) return Report{"no panes\n", {}};
  Report report;
  ORVANE_TRY_ASSIGN(report.text, output::render([&](output::Sink& out) { running_table(out, running); }));
  return report;
}

Result<std::vector<std::uint64_t>> orphan_panes(const machine::Machine& snapshot, backend::Backend& backend) {
  const auto held = held_panes(snapshot);
  ORVANE_TRY_ASSIGN(auto listed, backend.list_panes());
  std::vector<std::uint64_t> out;
  for (const auto& info : listed) {
    if (holder(held, info.pane_id) == nullptr) out.push_back(info.pane_id);
  }
  return out;
}

Result<Outcome> pane_close(const std::vector<std::string>& targets, bool orphans, const address::Context& context,
                           backend::Backend& backend, stdio::Warnings& warnings) {
  // The layout comes first, so an unreachable server is what gets reported.
  ORVANE_TRY_ASSIGN(auto snapshot, fetch_machine(backend));
  std::vector<std::uint64_t> ids;
  // --orphans, explicit targets and the calling shell's pane are exclusive sources, checked in
  // that order.
  if (orphans) {
    ORVANE_TRY_ASSIGN(ids, orphan_panes(snapshot, backend));
    // With nothing to close, a note and an empty closed array are returned with a normal status.
    if (ids.empty()) return Outcome::of(Report{"no orphan panes\n", object({{"closed", Value::array()}})});
  } else if (!targets.empty()) {
    for (const auto& target : targets) {
      // All targets are parsed before anything is closed, so one bad address ends the command with
      // no pane touched.
      ORVANE_TRY_ASSIGN(std::uint64_t id, address::parse_pane(target));
      ids.push_back(id);
    }
  } else {
    // With neither --orphans nor targets, the pane comes from the context, which the argument's
    // help names as $orvane_PANE.
    ORVANE_TRY_ASSIGN(std::uint64_t id, address::pane_from_env(context));
    ids.push_back(id);
  }

  // Both snapshots stay as they were: a pane closed here still counts as
  // held or live for the ids after it.
  std::optional<std::vector<std::uint64_t>> live_ids;
  std::vector<std::uint64_t> closed;
  std::vector<std::string> failures;
  for (std::uint64_t id : ids) {
    bool list_failed = false;
    auto done = close_one(id, snapshot, live_ids, backend, list_failed);
    // A failed listing ends the whole command with its error, even when earlier panes were already
    // closed.
    if (list_failed) return fail(std::move(done).error());
    if (done) {
      closed.push_back(id);
    } else {
      failures.push_back(pane_address(id) + ": " + done.error().to_string());
    }
  }

  if (failures.empty()) {
    std::string text;
    // A single closed pane prints nothing; several print a summary such as "closed 2 panes: %3
    // %5".
    if (closed.size() != 1) {
      text = "closed " + std::to_string(closed.size()) + " panes:";
      for (std::uint64_t id : closed) text += " " + pane_address(id);
      text += "\n";
    }
    return Outcome::of(Report{std::move(text), object({{"closed", id_list(closed)}})});
  }
  // With 2 closed and 1 failed, this reads "closed 2 pane(s); 1 could not be closed — %9: ..."
  // followed by the error text.
  std::string line = "closed " + std::to_string(closed.size()) + " pane(s); " + std::to_string(failures.size()) +
                     " could not be closed — ";
  Value failed = Value::array();
  for (std::size_t i = 0; i < failures.size(); ++i) {
    line += (i ? "; " : "") + failures[i];
    failed.as_array().push_back(Value::string(failures[i]));
  }
  // Shown whatever --json and --quiet say.
  warnings.warn(line);
  // The text is empty and the status is 1; the JSON still lists what was closed and every failure
  // line.
  return Outcome::exit(Report{"", object({{"closed", id_list(closed)}, {"failed", std::move(failed)}})}, 1);
}

}  // namespace orvane::commands

namespace orvane::cli {

constinit const GroupEntry command::Pane::entry{"pane", "Panes: the terminals themselves (%N addresses)"};

constinit const Entry<pane_cmd::Ls> pane_cmd::Ls::entry{
    "ls", "Panes of a workspace, or of the whole machine",
    [](parser::CommandSpec& c) {
      c.args.push_back(parser::positional("ws", "WORKSPACE"));
      parser::Arg all =
          parser::flag("all", "all",
                       "Every pane the server runs, including ones no workspace holds (an interrupted `run` leaves "
                       "those behind)");
      // Giving --all together with a workspace is rejected by the parser.
      all.conflicts_with = "ws";
      c.args.push_back(std::move(all));
    },
    [](const parser::Matches& m) {
      return pane_cmd::Ls{m.text("ws"), m.flag("all")};
    },
    [](const pane_cmd::Ls& cmd, const commands::Inputs& in) {
      return commands::reported(commands::pane_ls(cmd.ws, cmd.all, in.backend, in.shown()));
    }};

constinit const Entry<pane_cmd::Close> pane_cmd::Close::entry{
    "close", "Close panes; their shells are hung up",
    [](parser::CommandSpec& c) {
      parser::Arg targets = parser::positional("targets", "%PANE", "Panes to close; defaults to $orvane_PANE");
      targets.multiple = true;
      c.args.push_back(std::move(targets));
      parser::Arg orphans =
          parser::flag("orphans", "orphans",
                       "Close every pane no workspace holds — what an interrupted `run` leaves behind. Lists them; "
                       "pass --json for the ids");
      // --orphans and explicit targets are rejected when given together.
      orphans.conflicts_with = "targets";
      c.args.push_back(std::move(orphans));
    },
    [](const parser::Matches& m) {
      return pane_cmd::Close{m.texts("targets"), m.flag("orphans")};
    },
    [](const pane_cmd::Close& cmd, const commands::Inputs& in) {
      return commands::pane_close(cmd.targets, cmd.orphans, in.context, in.backend, in.warnings);
    }};

}  // namespace orvane::cli
