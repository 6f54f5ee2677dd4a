// The backend's pane operations against a scripted pane socket.

#include <unistd.h>

#include <gtest/gtest.h>

#include "backend/real.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/base/file_io.h"
#include "orvane_core/daemon/transport/pane_socket.h"
#include "support/frame_fixture.h"
#include "support/scoped_env.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace orvane::backend::real {
namespace {

using orvane_core::testing::frame;
using orvane_core::testing::read_exactly;
using orvane_core::testing::read_to_end;
using orvane_core::testing::ScopedEnv;
using orvane_core::testing::ScriptedListener;
using orvane_core::testing::TempDir;
using orvane_core::testing::write_bytes;

// Used as both owner and workspace in the spawn request.
const std::string WS = "11111111-2222-4333-8444-555555555555";
// Sent with each request; capture reports its 120 columns back as a segment size.
const std::string SIZE_JSON = R"({"cols":120,"rows":30,"cell_w":8,"cell_h":16})";

// A configuration directory whose pane socket the script answers, one
// connection at a time; `requests` holds what each connection sent.
struct PaneServer {
  TempDir dir;
  // serve asks for the socket path only after this variable points at the temporary directory, so
  // the listener sits there.
  ScopedEnv config{"orvane_CONFIG_DIR", dir.path().string()};
  std::vector<std::string> requests;
  std::optional<ScriptedListener> listener;

  // Reads `request_size` bytes, answers, then keeps reading to the end.
  void serve(std::size_t request_size, std::string answer) {
    listener.emplace(*orvane_core::daemon::transport::imp_unix::socket_path(), [this, request_size, answer](int fd) {
      // The whole request is read before answering, so the answer never races the request.
      std::string request = read_exactly(fd, request_size);
      write_bytes(fd, answer);
      // Everything the client sends until it closes is recorded, including its closing frame.
      requests.push_back(request + read_to_end(fd));
    });
  }
  void join() { listener->join(); }
};

TEST(PaneOperations, SpawnShellLeavesTheShellRunning) {
  PaneServer server;
  // The exact bytes the backend must send, with a null shell and a null restore.
  const std::string spawn = frame(53, R"({"cwd":"/w","size":)" + SIZE_JSON + R"(,"shell":null,"owner":")" + WS +
                                          R"(","workspace":")" + WS +
                                          R"(","restore":null,"allow_remote_clipboard_write":false})");
  server.serve(spawn.size(), frame(1, "12"));
  RealBackend backend(std::nullopt);
  auto pane = backend.spawn_shell(*orvane_core::core::session::WorkspaceId::from_str(WS), std::string("/w"));
  ASSERT_TRUE(pane) << pane.error().to_string();
  EXPECT_EQ(*pane, 12u);
  server.join();
  // Leaving the shell running ends the connection with an empty frame of type 5, not the frame of
  // type 6 that run uses to end a pane.
  EXPECT_EQ(server.requests, (std::vector<std::string>{spawn + frame(5, "")}));
}

TEST(PaneOperations, CaptureCollectsTheReplayWithItsSizes) {
  const std::string narrow = R"({"cols":40,"rows":10,"cell_w":8,"cell_h":16})";
  // Size frames set the columns of the output that follows. The empty output frame is dropped, and
  // nothing after the frame of type 3 is collected, neither "live" nor "late".
  const std::string replay = frame(9, narrow) + frame(2, "a") + frame(2, "") + frame(9, SIZE_JSON) + frame(2, "b") +
                             frame(3, "live") + frame(2, "late");
  const std::string observe = frame(54, "[7," + SIZE_JSON + "]");
  for (bool scrollback : {true, false}) {
    PaneServer server;
    server.serve(observe.size(), replay);
    RealBackend backend(std::nullopt);
    auto segments = backend.capture(7, scrollback);
    ASSERT_TRUE(segments) << segments.error().to_string();
    std::vector<std::string> seen;
    for (const auto& s : segments->segments()) {
      seen.push_back(std::string(s.bytes) + "@" + std::to_string(s.size.cols));
    }
    // Without scrollback only "b" at 120 columns remains; with it, "a" keeps its 40 columns.
    const std::vector<std::string> expected = scrollback ? std::vector<std::string>{"a@40", "b@120"}
                                                         : std::vector<std::string>{"b@120"};
    EXPECT_EQ(seen, expected);
    server.join();
    EXPECT_EQ(server.requests, (std::vector<std::string>{observe + frame(5, "")}));
  }
}

TEST(PaneOperations, CaptureEndsAtAPauseAfterTheReplay) {
  PaneServer server;
  const std::string observe = frame(54, "[7," + SIZE_JSON + "]");
  // Nothing after the replay: the pause ends it.
  server.serve(observe.size(), frame(2, "x"));
  RealBackend backend(std::nullopt);
  auto segments = backend.capture(7, false);
  server.join();
  ASSERT_TRUE(segments) << segments.error().to_string();
  // Only the single "x" segment sent before the pause is kept.
  ASSERT_EQ(segments->segments().size(), 1u);
}

// Standard output of this process, caught for the length of a scope.
class CaughtStdout {
 public:
  // Redirects file descriptor 1 to a pipe and keeps a duplicate of the real stdout, which finish
  // restores.
  CaughtStdout() {
    auto pipe = orvane_core::base::make_pipe().value();
    read_ = std::move(pipe.first);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(pipe.second.get(), STDOUT_FILENO);
  }
  std::string finish() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    std::string out;
    (void)orvane_core::base::read_all(read_.get(), out);
    return out;
  }

 private:
  orvane_core::base::UniqueFd read_;
  int saved_ = -1;
};

TEST(PaneOperations, RunStreamsTheOutputAndEndsThePane) {
  const std::string spawn =
      frame(9, "[\"/w\"," + SIZE_JSON + R"(,{"program":"make","args":["-j","4"],"args_are_orvane_defaults":false}])");
  // Pane id 12, then output split by a size frame, then an exit status of 3; only the output bytes
  // reach stdout.
  const std::string answer = frame(1, "12") + frame(2, "old ") + frame(9, SIZE_JSON) + frame(3, "new\n") +
                             frame(6, "3");
  struct Case {
    bool keep;
    std::string end;
  };
  // Without keep, run ends pane 12 with a frame that carries its id; with keep, it closes with an
  // empty frame and leaves the pane.
  for (const auto& c : {Case{false, frame(6, "12")}, Case{true, frame(5, "")}}) {
    PaneServer server;
    server.serve(spawn.size(), answer);
    RealBackend backend(std::nullopt);
    auto pane = backend.run_spawn(RunSpec{{"make", "-j", "4"}, std::string("/w"), std::nullopt, c.keep});
    ASSERT_TRUE(pane) << pane.error().to_string();
    EXPECT_EQ(*pane, 12u);
    CaughtStdout caught;
    auto code = backend.run_wait();
    std::string out = caught.finish();
    ASSERT_TRUE(code) << code.error().to_string();
    EXPECT_EQ(*code, std::optional<std::int32_t>(3));
    EXPECT_EQ(out, "old new\n");
    server.join();
    EXPECT_EQ(server.requests, (std::vector<std::string>{spawn + c.end}));
    // The spawned command is used up by the first wait, so a second wait is refused.
    auto again = backend.run_wait();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "run_wait without a spawned command");
  }
}

}  // namespace
}  // namespace orvane::backend::real
