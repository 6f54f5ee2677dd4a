/*
 * Drives the frame reader and writer through ScriptedStream, a fake transfer function whose
 * per-call byte limits and errno failures follow a script. This lets short, interrupted and
 * failing calls be reproduced exactly. The same resuming scripts are fed to write_frame_with,
 * read_frame_with and BufferedFrameReader, and each must yield the one frame that WIRE encodes.
 * Failure tables check which errno surfaces as which ErrorKind and that writing stops at the
 * failing call. The last test sends frames appended into one buffer through write_frames_with.
 */
#include "orvane_core/daemon/frame_io.h"

#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane_core::daemon::protocol::detail {
namespace {

using base::ErrorKind;

// A script step meaning no limit. It is also what every call gets once the script runs out.
constexpr long ALL = std::numeric_limits<long>::max();

// A stream whose transfer calls follow a script: a positive step moves at most
// that many bytes, 0 moves nothing, -E fails with errno E. Once the script is
// used up every call moves as much as it can.
class ScriptedStream {
 public:
  // incoming is the byte stream that the reader hands out; writer never touches it.
  ScriptedStream(std::vector<long> script, std::string incoming = {})
      : script_(std::move(script)), incoming_(std::move(incoming)) {}

  Transfer writer() {
    // Both lambdas capture this, so the stream must outlive any Transfer it returns.
    return [this](const iovec* buffers, int count) -> ssize_t {
      // Writes have no source limit, so only the script caps how many bytes are taken.
      return step([&](char* data, std::size_t len) { written_.append(data, len); }, buffers, count,
                  std::numeric_limits<std::size_t>::max());
    };
  }
  Transfer reader() {
    return [this](const iovec* buffers, int count) -> ssize_t {
      return step(
          [&](char* data, std::size_t len) {
            // Copies len bytes starting at read_at_. len never exceeds what is left, because
            // available was passed as the remaining count.
            incoming_.copy(data, len, read_at_);
            read_at_ += len;
          },
          buffers, count, incoming_.size() - read_at_);
    };
  }
  const std::string& written() const { return written_; }
  std::size_t calls() const { return calls_; }

 private:
  template <class Move>
  ssize_t step(Move move, const iovec* buffers, int count, std::size_t available) {
    // calls_ counts failing steps too, so a test can check how many calls were made, including the
    // one that failed.
    long limit = calls_ < script_.size() ? script_[calls_] : ALL;
    ++calls_;
    if (limit < 0) {
      errno = static_cast<int>(-limit);
      return -1;
    }
    // budget is the smaller of the script limit and what the source holds. For example, step 3
    // with 8 bytes left moves 3.
    std::size_t budget = std::min(static_cast<std::size_t>(limit), available);
    std::size_t done = 0;
    // Fills the iovecs in order. A 7-byte step over iovecs of 5 and 11 bytes fills the first and
    // puts 2 bytes into the second.
    for (int i = 0; i < count && done < budget; ++i) {
      std::size_t take = std::min(buffers[i].iov_len, budget - done);
      move(static_cast<char*>(buffers[i].iov_base), take);
      done += take;
    }
    return static_cast<ssize_t>(done);
  }

  std::vector<long> script_;
  std::size_t calls_ = 0;
  std::string written_;
  std::string incoming_;
  std::size_t read_at_ = 0;
};

const std::string PAYLOAD = "hello world";
// The header is the little-endian length 11 (0x0b) followed by kind 9, then the 11 payload bytes:
// 16 bytes in all.
const std::string WIRE = std::string("\x0b\x00\x00\x00\x09", 5) + "hello world";

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Each script breaks the 16-byte frame at different points. The EINTR steps must be retried rather
// than reported.
const std::vector<long> RESUMING_SCRIPTS[] = {
    std::vector<long>(WIRE.size(), 1),    // a byte per call
    {2, 2, ALL},                          // stops twice inside the header
    {5, ALL},                             // stops right after the header
    {7, 3, ALL},                          // stops inside the payload
    {-EINTR, 3, -EINTR, -EINTR, 4, ALL},  // interrupted between short calls
};

TEST(FrameIo, ShortAndInterruptedWritesStillGiveOneWholeFrame) {
  for (const auto& script : RESUMING_SCRIPTS) {
    ScriptedStream stream(script);
    auto written = write_frame_with(stream.writer(), 9, bytes_of(PAYLOAD));
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ(stream.written(), WIRE);
  }
}

TEST(FrameIo, ShortAndInterruptedReadsStillGiveOneWholeFrame) {
  for (const auto& script : RESUMING_SCRIPTS) {
    // Bytes after the frame stay in the stream, and the payload must stop at the 11 bytes the
    // header announced.
    ScriptedStream stream(script, WIRE + "trailing");
    auto frame = read_frame_with(stream.reader());
    ASSERT_TRUE(frame) << frame.error().to_string();
    EXPECT_EQ(frame->kind, 9);
    EXPECT_EQ(std::string(frame->payload.begin(), frame->payload.end()), PAYLOAD);
  }
}

TEST(FrameIo, WriteStopsAtTheFirstCallThatFails) {
  // {0} makes no progress on the first call, and {3, 0} stalls after 3 bytes. EPIPE and EAGAIN
  // come back as their ErrorKind with the system message; EAGAIN is not retried the way EINTR is.
  const struct {
    std::vector<long> script;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {{0}, ErrorKind::WriteZero, "the frame could not be written in full"},
      {{3, 0}, ErrorKind::WriteZero, "the frame could not be written in full"},
      {{6, -EPIPE}, ErrorKind::BrokenPipe, "Broken pipe (os error 32)"},
      {{-EAGAIN}, ErrorKind::WouldBlock, "Resource temporarily unavailable (os error 11)"},
  };
  for (const auto& c : cases) {
    ScriptedStream stream(c.script);
    auto written = write_frame_with(stream.writer(), 9, bytes_of(PAYLOAD));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), c.kind);
    EXPECT_EQ(written.error().message(), c.message);
    // A call count equal to the script length shows that no call was made after the failing one.
    EXPECT_EQ(stream.calls(), c.script.size());
  }
}

TEST(FrameIo, EmptyPayloadIsTheHeaderAlone) {
  ScriptedStream out({});
  ASSERT_TRUE(write_frame_with(out.writer(), 40, {}));
  // The header alone, length 0 and kind 40 (0x28), written in a single call.
  EXPECT_EQ(out.written(), std::string("\0\0\0\0\x28", 5));
  EXPECT_EQ(out.calls(), 1u);

  // Reading the header back must give an empty payload instead of waiting for more bytes.
  ScriptedStream in({}, out.written());
  auto frame = read_frame_with(in.reader());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->kind, 40);
  EXPECT_TRUE(frame->payload.empty());
}

TEST(FrameIo, ReadFailureOfTheSystemIsPassedOn) {
  // The read fails after 2 header bytes, and ETIMEDOUT comes out as TimedOut rather than as end of
  // stream.
  ScriptedStream stream({2, -ETIMEDOUT}, WIRE);
  auto frame = read_frame_with(stream.reader());
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().kind(), ErrorKind::TimedOut);
}

std::string text_of(const FrameView& frame) { return std::string(frame.payload.begin(), frame.payload.end()); }

TEST(BufferedFrameReader, FramesThatArriveTogetherCostOneRead) {
  // Length 2, kind 7, payload ok: 7 bytes, so 39 bytes in all with the two WIRE frames.
  const std::string second = std::string("\x02\x00\x00\x00\x07", 5) + "ok";
  ScriptedStream stream({}, WIRE + second + WIRE);
  BufferedFrameReader frames(stream.reader());
  for (const auto& [kind, payload] : {std::pair{9, PAYLOAD}, std::pair{7, std::string("ok")}, std::pair{9, PAYLOAD}}) {
    auto frame = frames.next();
    ASSERT_TRUE(frame) << frame.error().to_string();
    EXPECT_EQ(frame->kind, kind);
    EXPECT_EQ(text_of(*frame), payload);
  }
  // The unscripted stream hands all 39 bytes to the first read, so the later frames come from the
  // buffer without another call.
  EXPECT_EQ(stream.calls(), 1u);
  // The next read returns 0 bytes. With no partial frame buffered, that is UnexpectedEof.
  auto end = frames.next();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind(), ErrorKind::UnexpectedEof);
}

TEST(BufferedFrameReader, ShortAndInterruptedReadsAndFramesLargerThanTheBuffer) {
  const std::string big_payload(100, 'b');
  // Length 100 and kind 3. At 105 bytes this frame is larger than the 8-byte buffer given below,
  // so that buffer must grow to hold it.
  const std::string big = std::string("\x64\x00\x00\x00\x03", 5) + big_payload;
  for (const auto& script : RESUMING_SCRIPTS) {
    ScriptedStream stream(script, WIRE + big + WIRE);
    BufferedFrameReader frames(stream.reader(), 8);
    for (const auto& payload : {PAYLOAD, big_payload, PAYLOAD}) {
      auto frame = frames.next();
      ASSERT_TRUE(frame) << frame.error().to_string();
      EXPECT_EQ(text_of(*frame), payload);
    }
  }
}

TEST(BufferedFrameReader, Failures) {
  // The first row's length bytes read 0x04000001, which is 67,108,865. The second row ends 3 bytes
  // into WIRE's payload. The third row fails with ECONNRESET after 3 bytes, which is passed on as
  // ConnectionReset.
  const struct {
    std::vector<long> script;
    std::string incoming;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      // Refused from the header, before the buffer grows for it.
      {{}, std::string("\x01\x00\x00\x04\x09", 5), ErrorKind::InvalidData, "frame payload exceeds MAX_FRAME"},
      {{}, WIRE.substr(0, 8), ErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {{3, -ECONNRESET}, WIRE, ErrorKind::ConnectionReset, "Connection reset by peer (os error 104)"},
  };
  for (const auto& c : cases) {
    ScriptedStream stream(c.script, c.incoming);
    BufferedFrameReader frames(stream.reader());
    auto frame = frames.next();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().kind(), c.kind);
    EXPECT_EQ(frame.error().message(), c.message);
  }
}

TEST(FrameIo, AppendedFramesWriteAsOne) {
  std::vector<std::uint8_t> frames;
  // append_frame adds a header and payload to the end of frames, so two calls give one 21-byte
  // buffer: WIRE, then a kind-40 header with no payload.
  ASSERT_TRUE(append_frame(frames, 9, bytes_of(PAYLOAD)));
  ASSERT_TRUE(append_frame(frames, 40, {}));
  ScriptedStream out({4, ALL});
  ASSERT_TRUE(write_frames_with(out.writer(), frames));
  EXPECT_EQ(out.written(), WIRE + std::string("\0\0\0\0\x28", 5));
  // Under {4, ALL} the first call is cut short. Two calls in all show that the write resumes at
  // byte 4 rather than restarting.
  EXPECT_EQ(out.calls(), 2u);
}

}  // namespace
}  // namespace orvane_core::daemon::protocol::detail
