// The JSON layer on a machine tree of 1,000 panes in 100 workspaces: reading
// text into records, writing records back, and the same text through
// nlohmann-json's ordered_json (parse and dump) for comparison.

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "orvane_core/base/record.h"

namespace json = orvane_core::base::json;

namespace {

struct Leaf {
  std::uint64_t pane = 0;
  static constexpr auto json_record() { return json::record<Leaf>("Leaf", json::field("pane", &Leaf::pane)); }
};

struct Tab {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> sidebar_group;
  std::vector<Leaf> root;  // the shape of a split tree's leaves, flattened
  static constexpr auto json_record() {
    return json::record<Tab>("Tab", json::field("id", &Tab::id), json::field("name", &Tab::name),
                             json::field("sidebar_group", &Tab::sidebar_group), json::field("root", &Tab::root));
  }
};

struct Workspace {
  std::string id;
  std::optional<std::string> name;
  std::uint64_t last_active = 0;
  std::optional<std::string> folder;
  std::vector<Tab> tabs;
  std::optional<std::string> active_tab;
  static constexpr auto json_record() {
    return json::record<Workspace>("Workspace", json::field("id", &Workspace::id),
                                   json::field("name", &Workspace::name),
                                   json::field("last_active", &Workspace::last_active).or_default(),
                                   json::field("folder", &Workspace::folder).skip_none(),
                                   json::field("tabs", &Workspace::tabs).or_default(),
                                   json::field("active_tab", &Workspace::active_tab));
  }
};

struct Pane {
  std::uint64_t id = 0;
  std::optional<std::string> cwd;
  std::string title;
  std::optional<std::string> osc_title;
  std::vector<std::string> shell;
  bool live = false;
  static constexpr auto json_record() {
    return json::record<Pane>("PaneRecord", json::field("id", &Pane::id), json::field("cwd", &Pane::cwd),
                              json::field("title", &Pane::title).or_default(),
                              json::field("osc_title", &Pane::osc_title),
                              json::field("shell", &Pane::shell).or_default(),
                              json::field("live", &Pane::live).or_default());
  }
};

struct Machine {
  std::vector<Workspace> workspaces;
  std::vector<Pane> panes;
  static constexpr auto json_record() {
    return json::record<Machine>("Machine", json::field("workspaces", &Machine::workspaces),
                                 json::field("panes", &Machine::panes));
  }
};

const std::string& machine_text() {
  static const std::string text = [] {
    Machine m;
    std::uint64_t pane = 1;
    for (int w = 0; w < 100; ++w) {
      Workspace ws;
      ws.id = fmt::format("{:08x}-0000-4000-8000-{:012x}", w, w);
      ws.name = fmt::format("workspace {}", w);
      ws.last_active = 1700000000000ULL + w;
      ws.folder = fmt::format("/home/user/projects/project-{}", w);
      for (int t = 0; t < 5; ++t) {
        Tab tab;
        tab.id = fmt::format("{:08x}-0001-4000-8000-{:012x}", w, t);
        tab.name = fmt::format("tab {}", t);
        tab.root = {Leaf{pane++}, Leaf{pane++}};
        ws.tabs.push_back(tab);
      }
      ws.active_tab = ws.tabs[0].id;
      m.workspaces.push_back(ws);
    }
    for (std::uint64_t id = 1; id < pane; ++id) {
      m.panes.push_back(Pane{id, fmt::format("/home/user/projects/project-{}/src", id % 100),
                             fmt::format("zsh — pane {} \"quoted\"\ttab", id), std::nullopt,
                             {"/bin/zsh", "-l"}, true});
    }
    return *json::to_text(m);
  }();
  return text;
}

void BM_ReadMachine(benchmark::State& state) {
  const std::string& text = machine_text();
  for (auto _ : state) {
    auto m = json::from_text<Machine>(text);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_WriteMachine(benchmark::State& state) {
  auto m = *json::from_text<Machine>(machine_text());
  for (auto _ : state) {
    auto out = json::to_text(m);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * machine_text().size());
}

void BM_ParseValueTree(benchmark::State& state) {
  const std::string& text = machine_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_WriteValueTree(benchmark::State& state) {
  auto v = *json::parse(machine_text());
  for (auto _ : state) {
    auto out = json::to_string(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * machine_text().size());
}

void BM_NlohmannOrderedParse(benchmark::State& state) {
  const std::string& text = machine_text();
  for (auto _ : state) {
    auto v = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_NlohmannOrderedDump(benchmark::State& state) {
  auto v = nlohmann::ordered_json::parse(machine_text());
  for (auto _ : state) {
    auto out = v.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * machine_text().size());
}

BENCHMARK(BM_ReadMachine);
BENCHMARK(BM_WriteMachine);
BENCHMARK(BM_ParseValueTree);
BENCHMARK(BM_WriteValueTree);
BENCHMARK(BM_NlohmannOrderedParse);
BENCHMARK(BM_NlohmannOrderedDump);

}  // namespace

BENCHMARK_MAIN();
