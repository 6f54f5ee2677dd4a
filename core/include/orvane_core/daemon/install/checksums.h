#pragma once
// The expected SHA-256 digest of one release asset, taken from the release's
// checksums file, and the check of downloaded bytes against it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

namespace orvane_core::daemon::install::checksums {

using Digest = std::array<std::uint8_t, 32>;

struct ChecksumError {
  struct MissingEntry {
    std::string asset;
  };
  struct MalformedEntry {
    std::string asset;
    std::string line;
  };
  struct DigestMismatch {
    std::string asset;
    std::string expected;  // 64 lower-case hexadecimal digits
    std::string actual;
  };
  std::variant<MissingEntry, MalformedEntry, DigestMismatch> value;

  // The text shown to the user, written to the install log and the outcome.
  std::string message() const;
};

template <class T>
using ChecksumResult = tl::expected<T, ChecksumError>;

// The digest that the checksums text gives for the asset: the first line that
// names the asset decides.
ChecksumResult<Digest> expected_digest(std::string_view text, std::string_view asset);

Digest sha256(std::string_view bytes);

// Success when the text gives the asset a digest and the bytes have it.
ChecksumResult<void> verify(std::string_view text, std::string_view asset, std::string_view bytes);
// The same for a digest computed elsewhere (a file hashed as a stream).
ChecksumResult<void> verify_digest(std::string_view text, std::string_view asset, const Digest& actual);

// 64 lower-case hexadecimal digits.
std::string to_hex(const Digest& digest);

// SHA-256 over data fed in pieces, so a large file need not be held whole.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Ends the computation; the hasher starts afresh afterwards.
  Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace orvane_core::daemon::install::checksums
