#pragma once
// What a list of tabs shows for each tab: the tab joined with the records of
// its panes, and the one label it is shown by.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "orvane_core/core/cli_agent.h"
#include "orvane_core/core/machine.h"

namespace orvane_core::core::tab_view {

struct TabLabel {
  enum class Kind { Name, Title, Agent, Cwd, PaneTitle, Unnamed };
  Kind kind = Kind::Unnamed;
  // The label's text (a view into the tab or pane record it was chosen from)
  // for every kind but Agent and Unnamed.
  std::string_view text;
  cli_agent::CLIAgent agent = cli_agent::CLIAgent::Claude;  // for Kind::Agent
};

// The first record of each pane, by id, so that many panes are looked up
// without walking every record for each. Valid as long as the records are.
class RecordIndex {
 public:
  explicit RecordIndex(const std::vector<machine::PaneRecord>& records);
  const machine::PaneRecord* find(std::uint64_t id) const;

 private:
  std::unordered_map<std::uint64_t, const machine::PaneRecord*> first_;
};

// Each tab joined with the records of its panes, referring to the tab and the
// records instead of copying their texts: many tabs that share one record
// cost no copy of it. Valid as long as the tabs and records are.
struct TabJoin {
  const machine::Tab* tab = nullptr;
  std::uint64_t panes = 0;
  bool live = false;
  // The first pane with a record (its title and working directory), and the
  // first whose record names an agent (the agent, its status and the
  // terminal title; else the first pane's terminal title).
  const machine::PaneRecord* first = nullptr;
  const machine::PaneRecord* agent_pane = nullptr;

  std::optional<cli_agent::CLIAgent> agent() const;
  TabLabel label() const;
};
std::vector<TabJoin> tab_joins_of(const std::vector<machine::Tab>& tabs, const RecordIndex& records);

// Drops leading status glyphs (with their joiners, variation selectors and
// the white space after them) from a terminal title.
std::string_view strip_status_mark(std::string_view text);
// Drops a leading "user@host:" from a title.
std::string_view strip_host_prefix(std::string_view text);

}  // namespace orvane_core::core::tab_view
