/*
 * Tests frame I/O over Unix socket pairs and pipes. write_frame sends a four-byte little-endian
 * payload length, one kind byte and the payload, and read_frame reads one such frame back. The
 * helpers build expected wire bytes from spaced hex text, write raw bytes, and drain whatever is
 * queued without blocking. That last helper lets a test show nothing extra was sent or left.
 * Writers of large frames run on their own thread so the reader can take bytes while they write.
 */
#include "orvane_core/daemon/protocol.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "orvane_core/base/fd.h"
#include "support/bytes.h"

namespace orvane_core::daemon::protocol {
namespace {

using testing::text_of;

using base::ErrorKind;
using base::UniqueFd;

// Each byte is two hex digits followed by one separator, hence the step of 3, and the last byte
// needs no trailing space. For example, "03 00 00 00 07" yields five bytes, and empty text yields
// an empty string.
std::string hex_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 3) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

struct Pair {
  UniqueFd a, b;
};

// EXPECT is used rather than ASSERT because gtest's ASSERT cannot sit in a function that returns a
// value.
Pair socket_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void write_raw(int fd, std::string_view bytes) {
  // A short write fails the test; there is no retry.
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Everything queued on the socket right now, without waiting.
std::string drain(int fd) {
  // The loop stops on 0 when the peer has closed, or on -1, which is EAGAIN when nothing is
  // queued.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

struct Fixture {
  std::uint8_t kind;
  std::string payload;
  std::string_view header;
};

// Each header is the length in little-endian order and then the kind. For example, 258 is 0x102,
// giving "02 01 00 00", and 0x10203 gives "03 02 01 00"; kind 255 is ff and 61 is 3d. The empty
// and single-NUL payloads show that a zero length and a zero byte pass through.
const Fixture FIXTURES[] = {
    {40, "", "00 00 00 00 28"},
    {7, "abc", "03 00 00 00 07"},
    {0, std::string(1, '\0'), "01 00 00 00 00"},
    {255, std::string(258, 'x'), "02 01 00 00 ff"},
    {61, std::string(0x10203, 'y'), "03 02 01 00 3d"},
};

TEST(Frame, WritesTheLengthKindAndPayloadVerbatim) {
  for (const auto& f : FIXTURES) {
    SCOPED_TRACE(f.header);
    Pair p = socket_pair();
    // The write runs on its own thread because a payload larger than the socket buffer may block
    // until this side reads. Inside the lambda, ASSERT only ends the lambda.
    std::thread writer([&] { ASSERT_TRUE(write_frame(p.a.get(), f.kind, f.payload)); });
    std::string wire = hex_bytes(f.header) + f.payload;
    std::string got(wire.size(), '\0');
    // MSG_WAITALL waits for exactly the expected size, and drain then shows that nothing followed.
    ASSERT_EQ(::recv(p.b.get(), got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(wire.size()));
    writer.join();
    EXPECT_EQ(got, wire);
    EXPECT_EQ(drain(p.b.get()), "");
  }
}

TEST(Frame, ReadsBackToBackFramesOneAtATime) {
  Pair p = socket_pair();
  std::thread writer([&] {
    // Frames are written back to back, so each read_frame must stop at its own frame's end.
    for (const auto& f : FIXTURES) write_raw(p.a.get(), hex_bytes(f.header) + f.payload);
  });
  for (const auto& f : FIXTURES) {
    auto frame = read_frame(p.b.get());
    ASSERT_TRUE(frame) << frame.error().to_string();
    EXPECT_EQ(frame->kind, f.kind);
    EXPECT_EQ(text_of(frame->payload), f.payload);
  }
  writer.join();
}

TEST(Frame, PipesCarryFramesToo) {
  int fds[2];
  // The same framing runs over a pipe's file descriptors.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  ASSERT_TRUE(write_frame(write_end.get(), 7, std::string_view("abc")));
  char wire[8];
  // The 8 bytes are a 5-byte header plus the 3 payload bytes.
  ASSERT_EQ(::read(read_end.get(), wire, sizeof wire), 8);
  EXPECT_EQ(std::string(wire, 8), hex_bytes("03 00 00 00 07") + "abc");

  // This is length 2 and kind 0x2a (42), followed by "hi".
  write_raw(write_end.get(), hex_bytes("02 00 00 00 2a") + "hi");
  auto frame = read_frame(read_end.get());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, 42);
  EXPECT_EQ(text_of(frame->payload), "hi");
}

TEST(Frame, MaxFrameIsTheLargestPayloadEitherWay) {
  // The pattern changes per byte and per 4096-byte block, so reordered or repeated chunks would
  // not compare equal.
  std::vector<std::uint8_t> big(MAX_FRAME + 1);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);

  Pair p = socket_pair();
  // The oversized write is refused before any byte reaches the socket, as the empty drain
  // confirms.
  auto refused = write_frame(p.a.get(), 1, big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(refused.error().message(), "frame payload exceeds MAX_FRAME");
  EXPECT_EQ(drain(p.b.get()), "");

  // Exactly MAX_FRAME bytes is accepted. The writer gets a thread because a payload this large
  // cannot be buffered whole.
  big.pop_back();
  std::thread writer([&] { ASSERT_TRUE(write_frame(p.a.get(), 2, big)); });
  auto frame = read_frame(p.b.get());
  writer.join();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, 2);
  EXPECT_TRUE(frame->payload == big);

  // 67,108,865 announced: refused with the kind byte still unread.
  write_raw(p.a.get(), hex_bytes("01 00 00 04 09"));
  // The length is checked before the kind byte is read.
  auto over = read_frame(p.b.get());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(over.error().message(), "frame payload exceeds MAX_FRAME");
  EXPECT_EQ(drain(p.b.get()), hex_bytes("09"));
}

// Each prefix is written and then the writing end is closed. Whether the stream ends before any
// byte, inside the length, before the kind or three bytes into a five-byte payload, the result is
// the same UnexpectedEof error.
TEST(Frame, EndOfStreamInsideAFrameFails) {
  const std::string_view prefixes[] = {
      "",                         // nothing at all
      "05 00",                    // inside the length
      "05 00 00 00",              // before the kind
      "05 00 00 00 07 61 62 63",  // 3 of 5 payload bytes
  };
  for (auto prefix : prefixes) {
    SCOPED_TRACE(prefix);
    Pair p = socket_pair();
    write_raw(p.a.get(), hex_bytes(prefix));
    // Closing the writer lets the reader see end of stream instead of blocking.
    p.a.reset();
    auto frame = read_frame(p.b.get());
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().kind(), ErrorKind::UnexpectedEof);
    EXPECT_EQ(frame.error().message(), "failed to fill whole buffer");
  }
}

TEST(Frame, VanishedPeerIsAnErrorNotASignal) {
  Pair p = socket_pair();
  // A closed peer turns the write into a BrokenPipe error that is returned, instead of a SIGPIPE
  // that would end the test process.
  p.b.reset();
  auto written = write_frame(p.a.get(), 40, std::string_view("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::BrokenPipe);
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
