// The pane client: a version round trip on a fresh connection to the
// stand-in server, a list of 1,000 panes, and a session's receive path
// (1 GiB of 64 KiB Output frames into /dev/null) against a plain read/write
// loop over the same bytes.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/base/process.h"
#include "orvane_core/client/pane.h"
#include "orvane_core/daemon/daemon_msg.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "socket_pair.h"

namespace {

namespace base = orvane_core::base;
namespace pane = orvane_core::client::pane;
namespace protocol = orvane_core::daemon::protocol;
using namespace std::chrono_literals;

constexpr std::size_t FRAME_PAYLOAD = 64 * 1024;
// TOTAL / FRAME_PAYLOAD = 2^30 / 2^16 = 16,384 frames per iteration.
constexpr std::size_t TOTAL = std::size_t{1} << 30;

// Builds one frame: the payload length in 3 little-endian bytes, a 0, kind 3, then the payload.
// For 65,536 the header is 0, 0, 1, 0, 3.
std::string output_frames() {
  std::string payload(FRAME_PAYLOAD, 'x');
  std::string frame{static_cast<char>(FRAME_PAYLOAD & 0xff), static_cast<char>((FRAME_PAYLOAD >> 8) & 0xff),
                    static_cast<char>((FRAME_PAYLOAD >> 16) & 0xff), 0, 3};
  return frame + payload;
}

// SHUT_WR after the last frame gives the reader end of stream, and that is what ends the read
// loops in both benchmarks.
void feed(int fd, const std::string& frame, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!base::write_all(fd, frame)) std::abort();
  }
  ::shutdown(fd, SHUT_WR);
}

void BM_SessionRecv(benchmark::State& state) {
  const std::string frame = output_frames();
  // Writing to /dev/null keeps the cost of a write in each loop without storing any data.
  auto null = base::open_fd("/dev/null", O_WRONLY);
  if (!null) std::abort();
  for (auto _ : state) {
    auto pair = orvane_bench::connected_pair();
    // Each iteration needs a new pair and a new writer, because the last writer shut its end down.
    // The frame is passed by std::cref, so the thread does not copy its 64 KiB.
    std::thread writer(feed, pair.a.get(), std::cref(frame), TOTAL / FRAME_PAYLOAD);
    pane::PaneOutput output(std::move(pair.b));
    for (;;) {
      auto message = output.recv();
      // The loop ends at the first recv that yields no message, which after the writer's shutdown
      // is end of stream.
      if (!message) break;
      // std::get assumes every message is Output; a message of any other kind would throw
      // std::bad_variant_access.
      auto& bytes = std::get<protocol::DaemonMsg::Output>(message->msg).value;
      if (::write(null->get(), bytes.data(), bytes.size()) < 0) std::abort();
    }
    writer.join();
  }
  // 1 GiB per iteration over 3 fixed iterations gives 3 GiB in total.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
}
BENCHMARK(BM_SessionRecv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainReadWrite(benchmark::State& state) {
  const std::string frame = output_frames();
  auto null = base::open_fd("/dev/null", O_WRONLY);
  if (!null) std::abort();
  // The buffer is the same size as pane::RECV_CHUNK, so both benchmarks read in chunks of equal
  // size.
  std::vector<char> buffer(pane::RECV_CHUNK);
  for (auto _ : state) {
    auto pair = orvane_bench::connected_pair();
    std::thread writer(feed, pair.a.get(), std::cref(frame), TOTAL / FRAME_PAYLOAD);
    for (;;) {
      // Raw bytes are copied here, headers included, with no parsing; a result of 0 (after the
      // shutdown) or an error ends the loop.
      ssize_t n = ::read(pair.b.get(), buffer.data(), buffer.size());
      if (n <= 0) break;
      if (::write(null->get(), buffer.data(), static_cast<std::size_t>(n)) < 0) std::abort();
    }
    writer.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
}
BENCHMARK(BM_PlainReadWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A peer that answers every connection's request with the same frame.
class Answerer {
 public:
  Answerer(std::filesystem::path path, std::string reply) : path_(std::move(path)), reply_(std::move(reply)) {
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    // bind fails, and the run aborts, if anything already exists at the path.
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    if (::listen(listener_.get(), 64) != 0) std::abort();
    thread_ = std::thread([this] {
      for (;;) {
        base::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) return;
        char request[5];
        // Only the first 5 bytes of a request are read; a connection that sends fewer gets no
        // reply. Either way the connection closes when client leaves scope, so each reply is sent
        // once.
        if (::read(client.get(), request, sizeof request) != 5) continue;
        (void)base::write_all(client.get(), reply_);
      }
    });
  }
  // Shutting down the listening socket makes the blocked accept4 fail, so the thread returns and
  // join completes; the socket file is unlinked after that.
  ~Answerer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
  }

 private:
  std::filesystem::path path_;
  std::string reply_;
  base::UniqueFd listener_;
  std::thread thread_;
};

void BM_ListThousandPanes(benchmark::State& state) {
  std::vector<protocol::PaneInfo> panes;
  for (std::uint64_t i = 1; i <= 1000; ++i) {
    panes.push_back({i, "/home/user/project", "zsh", "vim src/main.cpp", true, "workspace-1"});
  }
  // The reply's 5-byte header is built the same way as in output_frames, from the encoded payload
  // size and the frame's kind.
  auto frame = protocol::DaemonMsg{protocol::DaemonMsg::PaneList{panes}}.to_frame();
  std::string reply{static_cast<char>(frame->payload.size()), static_cast<char>(frame->payload.size() >> 8),
                    static_cast<char>(frame->payload.size() >> 16), 0, static_cast<char>(frame->kind)};
  reply.append(frame->payload.begin(), frame->payload.end());
  // Putting the process id in the socket name keeps separate benchmark runs from colliding on the
  // same path.
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(::getpid()));
  Answerer answerer(path, reply);
  pane::PaneClient client(pane::PaneClient::Socket{path});
  for (auto _ : state) {
    auto list = client.list();
    // Aborts unless all 1,000 panes come back.
    if (!list || list->size() != 1000) std::abort();
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListThousandPanes)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_VersionRoundTripStandIn(benchmark::State& state) {
  char pattern[] = "/tmp/orvane-bench-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(pattern);
  base::SpawnSpec setup;
  setup.program = ORVANE_STANDIN_SERVER;
  // The server is given its own new config directory, and the client's socket path below is
  // derived from that same directory.
  setup.args = {"--daemon", "--config-dir", dir.string(), "--idle-exit", "60"};
  auto child = base::spawn(setup);
  if (!child) std::abort();
  pane::PaneClient client(pane::PaneClient::Socket{orvane_core::daemon::transport::imp_unix::socket_path_for(dir)});
  // Polls up to 500 times at 10 ms intervals (about 5 s) until the server answers. If it never
  // answers, the first timed call aborts.
  for (int i = 0; i < 500 && !client.version(); ++i) std::this_thread::sleep_for(10ms);
  for (auto _ : state) {
    auto version = client.version();
    if (!version) std::abort();
    benchmark::DoNotOptimize(version);
  }
  (void)child->terminate(2000ms);
  // The server is stopped first, then its directory is removed.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_VersionRoundTripStandIn)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
