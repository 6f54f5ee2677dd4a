#pragma once
// One multiplexed control connection: the handshake, then any number of
// concurrent calls, each waiting for its own reply until its own deadline,
// while a reader thread hands replies to their callers and server pushes to an
// event callback. A broken link fails every waiting call at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvane_core/base/error.h"
#include "orvane_core/base/fd.h"
#include "orvane_core/daemon/control_event.h"
#include "orvane_core/daemon/control_frame.h"
#include "orvane_core/daemon/control_reply.h"
#include "orvane_core/daemon/control_request.h"

namespace orvane_core::daemon::control {

// Ends the transport in both directions, which wakes a reader blocked on it.
class LinkShutdown {
 public:
  virtual ~LinkShutdown() = default;
  virtual base::Status shutdown_link() = 0;
};

// shutdown(2) of both directions on a descriptor of a Unix stream socket.
class SocketShutdown final : public LinkShutdown {
 public:
  explicit SocketShutdown(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::Status shutdown_link() override;

 private:
  base::UniqueFd fd_;
};

// Called on the reader thread for each pushed event, with the memory the
// decoded event holds; destroyed when the reader ends, which is how its
// owner learns that the connection is gone. The reader reads nothing more
// while the callback runs (and holds nothing of the frame then), so a
// callback that waits for room holds the server back instead of letting
// events pile up.
using EventCallback = std::function<void(ControlEvent event, std::size_t held_bytes)>;

// A successful call: the reply and the blob that came with it (empty when none).
struct ControlResponse {
  ReplyOk reply;
  std::vector<std::uint8_t> blob;
};

struct ConnectOptions {
  // How long the handshake (writing HELLO, then reading HELLO_OK) may take.
  // The socket itself keeps no time-out: the reader waits for frames without
  // one.
  std::chrono::milliseconds handshake_limit{10'000};
};

// What the callers and the reader thread share.
class ConnectionInner;

class ControlConnection {
 public:
  // Takes the stream and the callback; on failure both are gone.
  static base::Result<ControlConnection> over_unix(base::UniqueFd stream, const ControlHello& hello,
                                                   EventCallback on_event, const ConnectOptions& options = {});
  // The same over any pair of reading and writing descriptors.
  static base::Result<ControlConnection> connect_with(base::UniqueFd reader, base::UniqueFd writer,
                                                      std::shared_ptr<LinkShutdown> link, const ControlHello& hello,
                                                      EventCallback on_event, const ConnectOptions& options = {});

  ControlConnection(ControlConnection&&) noexcept;
  ControlConnection& operator=(ControlConnection&&) noexcept;
  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;
  ~ControlConnection();

  // Safe from several threads at once. A write_file request always travels
  // with a blob (kind 62); others only when `blob` is not empty. The deadline
  // counts from before the request's first byte is written, so a server that
  // stops reading fails the call there too (and takes the connection down,
  // since part of a frame may be on it).
  base::Result<ControlResponse> call_with_deadline(const ControlRequest& request, std::span<const std::uint8_t> blob,
                                                   std::chrono::nanoseconds deadline);
  // With the request's default deadline.
  base::Result<ControlResponse> call_full(const ControlRequest& request, std::span<const std::uint8_t> blob = {});

  // Fails every waiting call, shuts the link down and gives the reader 500 ms
  // to end before leaving it to end on its own. Safe to repeat.
  void close();

  const ControlHelloOk& hello_ok() const;
  // Round trip of the last answered ping in microseconds (at least 1); 0 before.
  std::uint64_t ping_rtt_us() const;
  // When the reader last read a frame (the handshake's time at first).
  std::chrono::steady_clock::time_point last_frame() const;
  bool alive() const;
  // Why the reader stopped, when the link broke rather than closed: a frame
  // cut off or too large, an undecodable frame, a second HELLO_OK, or no
  // memory left. None while the reader runs and after an orderly end (the
  // server closing between frames, or this connection's own close).
  std::optional<base::Error> link_failure() const;
  // Run, in the order added, whenever the link is declared down.
  void add_link_down_hook(std::function<void()> hook);

 private:
  struct ReaderHandle;
  ControlConnection(std::shared_ptr<ConnectionInner> inner, std::unique_ptr<ReaderHandle> reader);

  std::shared_ptr<ConnectionInner> inner_;
  std::unique_ptr<ReaderHandle> reader_;
};

}  // namespace orvane_core::daemon::control
