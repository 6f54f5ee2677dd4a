// Frame throughput over a socket pair, against the same bytes moved by plain
// write/read calls. A writer thread produces; the benchmark loop consumes.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/protocol.h"
#include "socket_pair.h"

namespace {

namespace protocol = orvane_core::daemon::protocol;

// A socket write may accept only part of the buffer, so this loops until every byte is out. An
// error or a zero-byte write aborts the process, so a broken pair cannot pass as a short but valid
// measurement.
void write_all(int fd, const std::uint8_t* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n <= 0) std::abort();
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

// The same loop for reading: a read may return fewer bytes than asked for, and both end of stream
// (0) and an error abort.
void read_all(int fd, std::uint8_t* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::read(fd, data, len);
    if (n <= 0) std::abort();
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

void BM_Frames(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto pair = orvane_bench::connected_pair();
  std::vector<std::uint8_t> payload(size, 0x5a);
  // The writer sends state.max_iterations frames, which is the upper bound on how many frames the
  // timed loop below can read.
  const auto frames = static_cast<std::int64_t>(state.max_iterations);
  std::thread writer([&] {
    for (std::int64_t i = 0; i < frames; ++i) {
      if (!protocol::write_frame(pair.a.get(), 3, payload)) std::abort();
    }
  });
  for (auto _ : state) {
    auto frame = protocol::read_frame(pair.b.get());
    if (!frame || frame->payload.size() != size) std::abort();
    benchmark::DoNotOptimize(frame->payload.data());
  }
  writer.join();
  // Each frame is counted as its payload plus a 5-byte header. This matches BM_RawBytes, which
  // moves size + 5 bytes per chunk, so Arg 100 counts 105 bytes per iteration in both benchmarks.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size + 5));
  state.SetItemsProcessed(state.iterations());
}

void BM_RawBytes(benchmark::State& state) {
  // The extra 5 bytes make each raw chunk exactly as long as a framed payload of the same Arg, so
  // the two benchmarks move equal bytes per iteration.
  const auto size = static_cast<std::size_t>(state.range(0)) + 5;
  auto pair = orvane_bench::connected_pair();
  std::vector<std::uint8_t> out(size, 0x5a), in(size);
  const auto chunks = static_cast<std::int64_t>(state.max_iterations);
  std::thread writer([&] {
    for (std::int64_t i = 0; i < chunks; ++i) write_all(pair.a.get(), out.data(), out.size());
  });
  for (auto _ : state) {
    read_all(pair.b.get(), in.data(), in.size());
    benchmark::DoNotOptimize(in.data());
  }
  writer.join();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.SetItemsProcessed(state.iterations());
}

// The Arg is the payload size in bytes: 1 << 20 (1 MiB) for a large payload and 100 for a small
// one.
BENCHMARK(BM_Frames)->Arg(1 << 20)->Arg(100)->UseRealTime();
BENCHMARK(BM_RawBytes)->Arg(1 << 20)->Arg(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
