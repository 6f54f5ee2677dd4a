// Round trips of a `status` request over one control connection with 1, 8 and
// 64 calls in flight (one benchmark thread per call), against a bare frame
// echo over the same kind of socket with as many frames in flight. The peer is
// a minimal server thread that answers every request at once.

#include <sys/socket.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "orvane_core/daemon/control_connection.h"
#include "orvane_core/daemon/protocol.h"
#include "socket_pair.h"

namespace {

namespace control = orvane_core::daemon::control;
namespace protocol = orvane_core::daemon::protocol;

constexpr std::string_view HELLO_OK =
    R"({"control_version":9,"protocol_version":3,"build":"bench","separator":"/","home":"/"})";
constexpr std::string_view STATUS =
    R"({"ok":{"status":{"pid":1,"uptime_secs":2,"panes":3,"control_version":9,"protocol_version":3,"build":"b","socket":"s"}}})";

std::string le(std::uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// Answers the hello, then every request with the status reply for its id.
void serve(orvane_core::base::UniqueFd fd) {
  auto hello = protocol::read_frame(fd.get());
  if (!hello || !protocol::write_frame(fd.get(), 60, HELLO_OK)) return;
  for (;;) {
    auto frame = protocol::read_frame(fd.get());
    if (!frame) return;
    if (frame->kind != 61) continue;
    std::string body(frame->payload.begin(), frame->payload.begin() + 8);
    body += le(STATUS.size(), 4);
    body += STATUS;
    if (!protocol::write_frame(fd.get(), 61, body)) return;
  }
}

struct Link {
  std::thread server;
  std::optional<control::ControlConnection> client;
};

control::ControlConnection& shared_client() {
  static Link* link = [] {
    auto pair = orvane_bench::connected_pair();
    auto* l = new Link;
    l->server = std::thread(serve, std::move(pair.b));
    l->server.detach();
    auto client = control::ControlConnection::over_unix(
        std::move(pair.a), control::ControlHello{9, std::nullopt, "bench", "bench", false}, {});
    if (!client) std::abort();
    l->client.emplace(std::move(*client));
    return l;
  }();
  return *link->client;
}

void BM_StatusRoundTrip(benchmark::State& state) {
  control::ControlConnection& client = shared_client();
  const control::ControlRequest status{control::ControlRequest::Status{}};
  for (auto _ : state) {
    auto reply = client.call_full(status);
    if (!reply) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusRoundTrip)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// The same request and reply bytes echoed with no connection state at all:
// `in_flight` frames written, then as many read back.
void BM_BareFrameEcho(benchmark::State& state) {
  const int in_flight = static_cast<int>(state.range(0));
  auto pair = orvane_bench::connected_pair();
  std::thread server(serve, std::move(pair.b));
  auto& fd = pair.a;
  (void)protocol::write_frame(fd.get(), 60, std::string_view("{}"));
  (void)protocol::read_frame(fd.get());
  std::string request = le(1, 8) + le(8, 4) + R"("status")";
  for (auto _ : state) {
    for (int i = 0; i < in_flight; ++i) (void)protocol::write_frame(fd.get(), 61, request);
    for (int i = 0; i < in_flight; ++i) {
      auto frame = protocol::read_frame(fd.get());
      benchmark::DoNotOptimize(frame);
    }
  }
  state.SetItemsProcessed(state.iterations() * in_flight);
  ::shutdown(fd.get(), SHUT_RDWR);
  server.join();
}
BENCHMARK(BM_BareFrameEcho)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
