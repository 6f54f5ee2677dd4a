// Replaying terminal output into plain text through the grid at the capture
// size (120 x 30): a shell session (coloured log lines, a progress line
// redrawn with carriage returns, a coloured listing with tabs, long wrapped
// lines), a full-screen program on the alternate screen (cursor addressing,
// scroll regions, line erases, attributes), 10 MiB of both mixed, and the
// shell session on a 65535 x 65535 grid. "grid_bytes" is the heap the
// terminal holds once all bytes are in, "peak_bytes" the most it held at any
// moment while they went in (and while the text was read back),
// "work_per_byte" the grid steps counted against a capture's budget for each
// byte fed. The BM_ReplayUntilTheBudgetIsSpent and
// BM_EditsUntilTheBudgetIsSpent rows show the most a capture's replay can
// cost in time.
//
// Where libvterm is installed, the same bytes also go through its screen
// layer with a 10,000-line history of plain-text lines, read back as text:
// the BM_Libvterm* rows.

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "screen/replay.h"
#include "screen/terminal.h"

#ifdef ORVANE_BENCH_LIBVTERM
#include <vterm.h>

#include "orvane_core/base/unicode.h"
#endif

// Heap held through operator new while `tracking` is set: the grid's own
// allocations, counted without slowing the timed runs.
namespace heap {
bool tracking = false;
std::size_t live = 0;
std::size_t peak = 0;
}  // namespace heap

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (heap::tracking) {
    heap::live += malloc_usable_size(p);
    if (heap::live > heap::peak) heap::peak = heap::live;
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p != nullptr && heap::tracking) heap::live -= std::min(heap::live, malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::size_t MIB = 1024 * 1024;

std::string shell_output(std::size_t size) {
  std::string out;
  std::uint32_t n = 0;
  static const char* const levels[] = {"\x1b[32mINFO\x1b[0m ", "\x1b[33mWARN\x1b[0m ", "\x1b[1;31mERROR\x1b[0m"};
  while (out.size() < size) {
    ++n;
    out += fmt::format("{} 2026-12-12T22:{:02}:{:02}.{:03}Z worker-{} processed request id={:08x} in {}ms\r\n",
                       levels[n % 3], n / 60 % 60, n % 60, n % 1000, n % 8, n * 2654435761u, n % 97);
    if (n % 50 == 0) {
      for (int p = 0; p <= 100; p += 5) {
        out += fmt::format("\r\x1b[K[{:<20}] {:3}% {:.1f} MB/s", std::string(static_cast<std::size_t>(p / 5), '#'), p,
                           p * 0.37);
      }
      out += "\r\n";
    }
    if (n % 80 == 0) {
      for (int i = 0; i < 12; ++i) {
        out += fmt::format("\x1b[01;34mdirectory{}\x1b[0m\t\x1b[01;32mscript{}.sh\x1b[0m\tnotes-{}.txt\r\n", i, i, i);
      }
    }
    if (n % 120 == 0) {
      out += "$ " + std::string(300, 'x') + " --flag=ünïcödé 中文\r\n";
    }
  }
  return out;
}

std::string full_screen_output(std::size_t size) {
  std::string out = "\x1b[?1049h\x1b[H\x1b[2J";
  std::uint32_t frame = 0;
  while (out.size() < size) {
    ++frame;
    out += "\x1b[1;29r";
    for (std::uint32_t row = 1; row <= 29; ++row) {
      out += fmt::format("\x1b[{};1H\x1b[{}m{:5} \x1b[0m", row, row % 2 ? 7 : 0, frame + row);
      out += fmt::format("    let value_{} = compute(\"{}\", {}); // {}", row, frame, row * frame, "é中");
      out += "\x1b[K";
    }
    out += "\x1b[29;1H\r\n\x1b[1S\x1b[r";
    out += fmt::format("\x1b[30;1H\x1b[7m-- INSERT -- {:>100}\x1b[0m", frame);
    out += fmt::format("\x1b[{};{}H", frame % 29 + 1, frame % 100 + 1);
  }
  return out + "\x1b[?1049l";
}

std::string mixed_output(std::size_t size) {
  std::string out;
  while (out.size() < size) {
    out += shell_output(512 * 1024);
    out += full_screen_output(256 * 1024);
  }
  return out;
}

void run(benchmark::State& state, const std::string& bytes,
         orvane_core::daemon::protocol::WinSize size = {120, 30, 8, 16}) {
  // The capture's own path, with its budget counted.
  const orvane::screen::Segment segment{bytes, size};
  for (auto _ : state) {
    auto text = orvane::screen::replay({&segment, 1});
    if (!text) state.SkipWithError(text.error().to_string().c_str());
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  heap::live = heap::peak = 0;
  heap::tracking = true;
  {
    orvane::screen::Ledger ledger;
    orvane::screen::Terminal terminal(size.cols, size.rows, ledger);
    terminal.feed(bytes);
    state.counters["grid_bytes"] = static_cast<double>(heap::live);
    (void)terminal.trimmed_text(SIZE_MAX);
    // Against the capture's budget of steps.
    state.counters["work_per_byte"] = static_cast<double>(UINT64_MAX - ledger.work_left()) /
                                      static_cast<double>(bytes.size());
  }
  heap::tracking = false;
  state.counters["peak_bytes"] = static_cast<double>(heap::peak);
}

void BM_ReplayShell(benchmark::State& state) {
  static const std::string bytes = shell_output(4 * MIB);
  run(state, bytes);
}
BENCHMARK(BM_ReplayShell)->Unit(benchmark::kMillisecond);

void BM_ReplayFullScreen(benchmark::State& state) {
  static const std::string bytes = full_screen_output(4 * MIB);
  run(state, bytes);
}
BENCHMARK(BM_ReplayFullScreen)->Unit(benchmark::kMillisecond);

void BM_ReplayMixed10MiB(benchmark::State& state) {
  static const std::string bytes = mixed_output(10 * MIB);
  run(state, bytes);
}
BENCHMARK(BM_ReplayMixed10MiB)->Unit(benchmark::kMillisecond);

// The largest size a server can announce: memory follows what was written.
void BM_ReplayShellHugeGrid(benchmark::State& state) {
  static const std::string bytes = shell_output(4 * MIB);
  run(state, bytes, {65535, 65535, 8, 16});
}
BENCHMARK(BM_ReplayShellHugeGrid)->Unit(benchmark::kMillisecond);

// Repeats (REP) of a narrow or a wide character that rewrite the top rows of
// the largest screen, 65535 characters for a few bytes each, until the work
// budget stops them.
void BM_ReplayUntilTheBudgetIsSpent(benchmark::State& state, const char* character) {
  const std::string step = std::string(character) + "\x1b[H\x1b[65535b";
  std::string bytes;
  while (bytes.size() < MIB) bytes += step;
  const orvane::screen::Segment segment{bytes, {65535, 65535, 8, 16}};
  for (auto _ : state) {
    auto text = orvane::screen::replay({&segment, 1});
    if (text) state.SkipWithError("the budget was not spent");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK_CAPTURE(BM_ReplayUntilTheBudgetIsSpent, narrow, "x")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ReplayUntilTheBudgetIsSpent, wide, "\u4e2d")->Unit(benchmark::kMillisecond)->Iterations(1);

// Inserting and deleting a character at the start of a full row of the
// widest screen, each edit moving every cell, until the work budget stops
// them.
void BM_EditsUntilTheBudgetIsSpent(benchmark::State& state) {
  std::string bytes = "x\x1b[65534b\r";
  while (bytes.size() < MIB) bytes += "\x1b[Px\r\x1b[@x\r";
  const orvane::screen::Segment segment{bytes, {65535, 30, 8, 16}};
  for (auto _ : state) {
    auto text = orvane::screen::replay({&segment, 1});
    if (text) state.SkipWithError("the budget was not spent");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_EditsUntilTheBudgetIsSpent)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef ORVANE_BENCH_LIBVTERM
// libvterm's screen keeps no history of its own: lines it scrolls off are
// handed over, and kept here as text, as a plain capture would need them.
struct VtermText {
  std::deque<std::string> history;

  static void append_cells(std::string& out, int cols, const VTermScreenCell* cells) {
    for (int c = 0; c < cols; ++c) {
      const VTermScreenCell& cell = cells[c];
      if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // second half of a wide character
      if (cell.chars[0] == 0) {
        out.push_back(' ');
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        orvane_core::base::unicode::append_utf8(out, cell.chars[i]);
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  static int push_line(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<VtermText*>(user);
    std::string line;
    append_cells(line, cols, cells);
    self->history.push_back(std::move(line));
    if (self->history.size() > orvane::screen::DEFAULT_SCROLLBACK) self->history.pop_front();
    return 1;
  }
};

constexpr std::size_t VTERM_PIECE = 64 * 1024;

std::string vterm_replay(const std::string& bytes, int cols, int rows) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  VtermText text;
  VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = &VtermText::push_line;
  vterm_screen_set_callbacks(screen, &callbacks, &text);
  vterm_screen_reset(screen, 1);
  // Fed as a pane's replay arrives, in pieces: one write of several MiB
  // crashes libvterm 0.1.4.
  for (std::size_t at = 0; at < bytes.size(); at += VTERM_PIECE) {
    vterm_input_write(vt, bytes.data() + at, std::min(VTERM_PIECE, bytes.size() - at));
  }
  std::string out;
  for (const std::string& line : text.history) {
    out += line;
    out.push_back('\n');
  }
  std::string row(static_cast<std::size_t>(cols) * 4 * VTERM_MAX_CHARS_PER_CELL, '\0');
  for (int r = 0; r < rows; ++r) {
    const std::size_t n = vterm_screen_get_text(screen, row.data(), row.size(), VTermRect{r, r + 1, 0, cols});
    std::string line = row.substr(0, n);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out.push_back('\n');
  }
  vterm_free(vt);
  return out;
}

void run_libvterm(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(vterm_replay(bytes, 120, 30));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_LibvtermShell(benchmark::State& state) {
  static const std::string bytes = shell_output(4 * MIB);
  run_libvterm(state, bytes);
}
BENCHMARK(BM_LibvtermShell)->Unit(benchmark::kMillisecond);

void BM_LibvtermFullScreen(benchmark::State& state) {
  static const std::string bytes = full_screen_output(4 * MIB);
  run_libvterm(state, bytes);
}
BENCHMARK(BM_LibvtermFullScreen)->Unit(benchmark::kMillisecond);

void BM_LibvtermMixed10MiB(benchmark::State& state) {
  static const std::string bytes = mixed_output(10 * MIB);
  run_libvterm(state, bytes);
}
BENCHMARK(BM_LibvtermMixed10MiB)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
