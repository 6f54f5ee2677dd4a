#pragma once
// One multiplexed control connection: the handshake, then any number of
// concurrent calls, each waiting for its own reply until its own deadline,
// while a reader thread hands replies to their callers and server pushes to an
// event callback. A broken link fails every waiting call at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

// Called on the reader thread for each pushed event; destroyed when the
// reader ends, which is how its owner learns that the connection is gone.
using EventCallback = std::function<void(ControlEvent)>;

// A successful call: the reply and the blob that came with it (empty when none).
struct ControlResponse {
  ReplyOk reply;
  std::vector<std::uint8_t> blob;
};

struct ConnectOptions {
  // How long the handshake waits for HELLO_OK. The socket itself keeps no
  // time-out: the reader waits for frames without one.
  std::chrono::milliseconds handshake_limit{10'000};
};

// Shared by the callers and the reader thread (defined in control.cpp).
class ClientInner;

class ControlClient {
 public:
  // Takes the stream and the callback; on failure both are gone.
  static base::Result<ControlClient> over_unix(base::UniqueFd stream, const ControlHello& hello,
                                               EventCallback on_event, const ConnectOptions& options = {});
  // The same over any pair of reading and writing descriptors.
  static base::Result<ControlClient> connect_with(base::UniqueFd reader, base::UniqueFd writer,
                                                  std::shared_ptr<LinkShutdown> link, const ControlHello& hello,
                                                  EventCallback on_event, const ConnectOptions& options = {});

  ControlClient(ControlClient&&) noexcept;
  ControlClient& operator=(ControlClient&&) noexcept;
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;
  ~ControlClient();

  // Safe from several threads at once. A write_file request always travels
  // with a blob (kind 62); others only when `blob` is not empty.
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
  // Run, in the order added, whenever the link is declared down.
  void add_link_down_hook(std::function<void()> hook);

 private:
  struct ReaderHandle;
  ControlClient(std::shared_ptr<ClientInner> inner, std::unique_ptr<ReaderHandle> reader);

  std::shared_ptr<ClientInner> inner_;
  std::unique_ptr<ReaderHandle> reader_;
};

}  // namespace orvane_core::daemon::control
