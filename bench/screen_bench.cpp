// Replaying terminal output into plain text through the grid at the capture
// size (120 x 30): a shell session (coloured log lines, a progress line
// redrawn with carriage returns, a coloured listing with tabs, long wrapped
// lines), a full-screen program on the alternate screen (cursor addressing,
// scroll regions, line erases, attributes), 10 MiB of both mixed, and the
// shell session on a 65535 x 65535 grid. "grid_bytes" is the heap the
// terminal holds once all bytes are in.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "screen/replay.h"
#include "screen/terminal.h"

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
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvane::screen::replay_segment(bytes, size));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  const std::size_t before = mallinfo2().uordblks;
  {
    orvane::screen::Terminal terminal(size.cols, size.rows);
    terminal.feed(bytes);
    state.counters["grid_bytes"] = static_cast<double>(mallinfo2().uordblks - before);
  }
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

}  // namespace

BENCHMARK_MAIN();
