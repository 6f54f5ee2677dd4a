// Small JSON pane messages per second: encoded, written, read and decoded over
// a socket pair, and encoded or decoded alone. One thread writes and then
// reads each frame, so the figures are the cost of one message end to end.

#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/client_msg.h"
#include "orvane_core/daemon/daemon_msg.h"
#include "orvane_core/daemon/protocol.h"
#include "socket_pair.h"

namespace {

namespace protocol = orvane_core::daemon::protocol;
using protocol::ClientMsg;
using protocol::DaemonMsg;

// What `orvane send %3 hello` puts on the wire: [3,[104,101,108,108,111]].
ClientMsg send_input() { return {ClientMsg::SendInput{3, {'h', 'e', 'l', 'l', 'o'}}}; }

// A Version reply carrying a protocol number, a build text, two feature names and an instance
// text; BM_DecodeReply decodes the same fields from JSON.
DaemonMsg version() { return {DaemonMsg::Version{{3, "0.9.1", {"procs", "sftp"}, "6a1f0c2e"}}}; }

// Decoding takes a byte vector, so the JSON text is copied into one.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Writer and reader are one thread, so this relies on each small frame fitting in the socket
// buffers, set to 262144 bytes, since nothing reads until the write returns.
void BM_ClientRequestOverSocket(benchmark::State& state) {
  auto pair = orvane_bench::connected_pair();
  const ClientMsg msg = send_input();
  for (auto _ : state) {
    if (!msg.encode(pair.a.get())) std::abort();
    auto frame = protocol::read_frame(pair.b.get());
    if (!frame) std::abort();
    // The payload is moved into the decoder, so each iteration decodes the bytes it just read.
    auto decoded = ClientMsg::from_frame(frame->kind, std::move(frame->payload));
    if (!decoded) std::abort();
    // Using the decoded variant's index keeps the compiler from dropping the decode as unused.
    benchmark::DoNotOptimize(decoded->msg.index());
  }
  state.SetItemsProcessed(state.iterations());
}

// The same round trip in the daemon-to-client direction: written on b and read on a.
void BM_DaemonReplyOverSocket(benchmark::State& state) {
  auto pair = orvane_bench::connected_pair();
  const DaemonMsg msg = version();
  for (auto _ : state) {
    if (!msg.encode(pair.b.get())) std::abort();
    auto frame = protocol::read_frame(pair.a.get());
    if (!frame) std::abort();
    auto decoded = DaemonMsg::from_frame(frame->kind, std::move(frame->payload));
    if (!decoded) std::abort();
    benchmark::DoNotOptimize(decoded->msg.index());
  }
  state.SetItemsProcessed(state.iterations());
}

// Encoding alone, into an in-memory frame with no socket write, separates the serialisation cost
// from the round trips above.
void BM_EncodeRequest(benchmark::State& state) {
  const ClientMsg msg = send_input();
  for (auto _ : state) {
    auto frame = msg.to_frame();
    benchmark::DoNotOptimize(frame->payload.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The payload is built once before timing, so only from_frame is measured; its text is the wire
// form noted on send_input.
void BM_DecodeRequest(benchmark::State& state) {
  const auto payload = bytes_of("[3,[104,101,108,108,111]]");
  for (auto _ : state) {
    auto msg = ClientMsg::from_frame(55, payload);
    benchmark::DoNotOptimize(msg->msg.index());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeReply(benchmark::State& state) {
  const auto payload = bytes_of(R"({"protocol":3,"build":"0.9.1","features":["procs","sftp"],"instance":"6a1f0c2e"})");
  for (auto _ : state) {
    auto msg = DaemonMsg::from_frame(40, payload);
    benchmark::DoNotOptimize(msg->msg.index());
  }
  state.SetItemsProcessed(state.iterations());
}

// A short array payload under another frame kind, timed for decoding only.
void BM_DecodePrompt(benchmark::State& state) {
  const auto payload = bytes_of("[true,false,0]");
  for (auto _ : state) {
    auto msg = DaemonMsg::from_frame(5, payload);
    benchmark::DoNotOptimize(msg->msg.index());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ClientRequestOverSocket);
BENCHMARK(BM_DaemonReplyOverSocket);
BENCHMARK(BM_EncodeRequest);
BENCHMARK(BM_DecodeRequest);
BENCHMARK(BM_DecodeReply);
BENCHMARK(BM_DecodePrompt);

}  // namespace

BENCHMARK_MAIN();
