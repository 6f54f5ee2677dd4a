/*
 * Checks the checksums module's SHA-256 against fixed known-answer digests and against the system
 * sha256sum tool, both in one call and through the incremental Sha256 hasher fed in growing
 * pieces. Each file-based case writes its bytes into a scratch directory, runs sha256sum on that
 * file through a pipe, and compares hex text. The last test shows that finish resets the hasher so
 * it can be reused.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane_core/daemon/install/checksums.h"
#include "support/temp_dir.h"

namespace {

using namespace orvane_core::daemon::install::checksums;

struct Vector {
  std::string input;
  std::string digest;
};

TEST(Sha256, StandardVectors) {
  const std::vector<Vector> vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
       "mnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    // The message reports the input's size rather than the input itself, which for the last vector
    // is a million bytes.
    EXPECT_EQ(to_hex(sha256(v.input)), v.digest) << "input of " << v.input.size() << " bytes";
  }
}

// Returns at most the first 64 characters sha256sum prints, the hex digest ahead of the file name;
// if the command cannot start or prints less, the result is shorter or empty, and the caller's
// size check turns that into a failure.
std::string sha256sum_of(const std::filesystem::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "re");
  if (pipe == nullptr) return {};
  char buffer[65] = {};
  const std::size_t got = std::fread(buffer, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(buffer, got);
}

// Lengths around the 64-byte block and the 56-byte padding limit, where the
// padding spills into an extra block; each is checked against sha256sum and
// against the same bytes fed in uneven pieces.
TEST(Sha256, BlockBoundariesAgreeWithSha256sum) {
  const orvane_core::testing::TempDir scratch;
  const std::filesystem::path& dir = scratch.path();

  for (const std::size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000, 4097}) {
    std::string bytes;
    // Each byte is (i * 131 + 7) mod 256, so i = 0, 1, 2 give 7, 138 and 13: a varied pattern that
    // repeats exactly from run to run.
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xff);
    const std::filesystem::path file = dir / std::to_string(length);
    std::ofstream(file, std::ios::binary) << bytes;

    const std::string expected = sha256sum_of(file);
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(to_hex(sha256(bytes)), expected) << length << " bytes";

    Sha256 pieces;
    // Piece sizes grow 1, 3, 7, 15, 31, 63, and substr clamps the last piece, so 64 bytes go in as
    // pieces of 1, 3, 7, 15, 31 and 7.
    for (std::size_t offset = 0, step = 1; offset < length; offset += step, step = step * 2 + 1) {
      pieces.update(std::string_view(bytes).substr(offset, step));
    }
    EXPECT_EQ(to_hex(pieces.finish()), expected) << length << " bytes in pieces";
  }
}

TEST(Sha256, StartsAfreshAfterFinish) {
  Sha256 hasher;
  hasher.update("x");
  (void)hasher.finish();
  // The expected text equals the digest listed for "abc" in StandardVectors, so the earlier "x"
  // must have been dropped by finish.
  hasher.update("abc");
  EXPECT_EQ(to_hex(hasher.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
