// The JSON layer on a machine tree of 1,000 panes in 100 workspaces: reading
// text into records, writing records back, and the same text through
// nlohmann-json's ordered_json (parse and dump) for comparison; a stream of
// 10,000 layout changes read and written; and the memory that the shapes
// costliest per byte take, decoded as a pane list and read as a generic tree.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "orvane_core/base/record.h"
#include "orvane_core/core/machine.h"
#include "orvane_core/daemon/daemon_msg.h"

// Every allocation is counted, so that a case can report the most memory it
// held at once.
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace json = orvane_core::base::json;

namespace {

using namespace orvane_core::core::machine;
using orvane_core::core::cli_agent::AgentStatus;
using orvane_core::core::cli_agent::CLIAgent;
using orvane_core::daemon::protocol::ShellSpec;

PaneNode leaf(std::uint64_t pane) { return PaneNode{PaneLeaf{pane}}; }

const Machine& sample_machine() {
  static const Machine machine = [] {
    Machine m;
    std::uint64_t pane = 1;
    for (int w = 0; w < 100; ++w) {
      Workspace ws;
      ws.id = WorkspaceId::new_random();
      ws.name = fmt::format("workspace {}", w);
      ws.last_active = 1700000000000ULL + w;
      ws.folder = fmt::format("/home/user/projects/project-{}", w);
      for (int t = 0; t < 5; ++t) {
        Tab tab{TabId::new_random(), fmt::format("tab {}", t), std::nullopt,
                PaneNode{PaneSplit{Axis::Vertical, 0.3f, leaf(pane), leaf(pane + 1)}}};
        pane += 2;
        ws.tabs.push_back(std::move(tab));
      }
      ws.active_tab = ws.tabs[0].id;
      m.workspaces.push_back(std::move(ws));
    }
    for (std::uint64_t id = 1; id < pane; ++id) {
      PaneRecord r;
      r.id = id;
      r.cwd = fmt::format("/home/user/projects/project-{}/src", id % 100);
      r.title = fmt::format("zsh — pane {} \"quoted\"\ttab", id);
      r.shell = ShellSpec{"/bin/zsh", {"-l"}, true};
      if (id % 3 == 0)
        r.agent = AgentFacts{CLIAgent::Claude, "session-" + std::to_string(id), std::nullopt, AgentStatus::Working};
      r.live = true;
      m.panes.push_back(std::move(r));
    }
    return m;
  }();
  return machine;
}

// The machine tree as the server sends it: a workspace list and pane records.
std::string machine_json() {
  const Machine& m = sample_machine();
  std::string out = "{\"workspaces\":";
  out += *json::to_text(m.workspaces);
  out += ",\"panes\":";
  out += *json::to_text(m.panes);
  out += '}';
  return out;
}

const std::string& machine_text() {
  static const std::string text = machine_json();
  return text;
}

// 10,000 layout changes of the kinds a busy server sends most.
const std::vector<std::string>& delta_texts() {
  static const std::vector<std::string> texts = [] {
    const Machine& m = sample_machine();
    std::vector<std::string> out;
    for (int i = 0; i < 10000; ++i) {
      const Workspace& ws = m.workspaces[i % m.workspaces.size()];
      const Tab& tab = ws.tabs[i % ws.tabs.size()];
      LayoutDelta d;
      switch (i % 5) {
        case 0: d.change = delta::PaneFacts{m.panes[i % m.panes.size()]}; break;
        case 1: d.change = delta::WorkspaceTouched{static_cast<std::uint64_t>(i)}; break;
        case 2: d.change = delta::RatioChanged{tab.id, {Side::A, Side::B}, 0.25f}; break;
        case 3: d.change = delta::TabRestructured{tab, m.panes[i % m.panes.size()]}; break;
        default: d.change = delta::TabRenamed{tab.id, fmt::format("renamed {}", i)}; break;
      }
      out.push_back(*json::to_text(d));
    }
    return out;
  }();
  return texts;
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
    // Machine has no writer of its own: the server's form is its two lists.
    std::string out = "{\"workspaces\":";
    out += *json::to_text(m.workspaces);
    out += ",\"panes\":";
    out += *json::to_text(m.panes);
    out += '}';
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

void BM_ReadLayoutChanges(benchmark::State& state) {
  const auto& texts = delta_texts();
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state) {
    for (const auto& t : texts) {
      auto d = json::from_text<LayoutDelta>(t);
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * texts.size());
}

void BM_WriteLayoutChanges(benchmark::State& state) {
  std::vector<LayoutDelta> deltas;
  for (const auto& t : delta_texts()) deltas.push_back(*json::from_text<LayoutDelta>(t));
  for (auto _ : state) {
    for (const auto& d : deltas) {
      auto out = json::to_text(d);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * deltas.size());
}

// The shapes that cost the most per byte of text: many small values.
struct Shape {
  const char* head;
  const char* unit;
  const char* tail;
};
constexpr Shape SHAPES[] = {
    {"[0", ",0", "]"},       {"[[]", ",[]", "]"},         {"[{}", ",{}", "]"},
    {"[\"\"", ",\"\"", "]"}, {"{\"\":0", ",\"\":0", "}"}, {"[[0]", ",[0]", "]"},
};

std::string shape_text(const Shape& shape, std::size_t size) {
  std::string text = shape.head;
  while (text.size() + std::char_traits<char>::length(shape.unit) < size) text += shape.unit;
  return text + shape.tail;
}

// Peak memory held while `run` works, per byte of `text`.
template <class Run>
void report_peak(benchmark::State& state, const std::string& text, Run&& run) {
  double per_byte = 0;
  for (auto _ : state) {
    const std::size_t before = live_bytes.load();
    peak_bytes = before;
    run();
    per_byte = static_cast<double>(peak_bytes.load() - before) / static_cast<double>(text.size());
  }
  state.counters["bytes_per_input_byte"] = per_byte;
  state.SetLabel(std::string(SHAPES[state.range(0)].head) + SHAPES[state.range(0)].unit + "...");
}

void BM_MemoryPaneListDecode(benchmark::State& state) {
  const std::string text = shape_text(SHAPES[state.range(0)], std::size_t{4} << 20);
  // The payload is made before the count starts: only what decoding adds is measured.
  std::vector<std::uint8_t> payload(text.begin(), text.end());
  report_peak(state, text, [&] {
    auto msg = orvane_core::daemon::protocol::DaemonMsg::from_frame(7, std::move(payload));
    benchmark::DoNotOptimize(msg);
  });
}

void BM_MemoryValueTree(benchmark::State& state) {
  const std::string text = shape_text(SHAPES[state.range(0)], std::size_t{4} << 20);
  report_peak(state, text, [&] {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  });
}

BENCHMARK(BM_MemoryPaneListDecode)->DenseRange(0, std::size(SHAPES) - 1)->Iterations(1);
BENCHMARK(BM_MemoryValueTree)->DenseRange(0, std::size(SHAPES) - 1)->Iterations(1);
BENCHMARK(BM_ReadMachine);
BENCHMARK(BM_WriteMachine);
BENCHMARK(BM_ReadLayoutChanges);
BENCHMARK(BM_WriteLayoutChanges);
BENCHMARK(BM_ParseValueTree);
BENCHMARK(BM_WriteValueTree);
BENCHMARK(BM_NlohmannOrderedParse);
BENCHMARK(BM_NlohmannOrderedDump);

}  // namespace

// glibc hands the top of the heap back to the system whenever a large block
// there is freed, so a benchmark that builds and drops a few hundred
// kilobytes per iteration would mostly measure page faults. Both libraries
// are measured with that switched off.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
