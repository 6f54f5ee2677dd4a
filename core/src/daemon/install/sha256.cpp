#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

#include "orvane_core/daemon/install/checksums.h"

namespace orvane_core::daemon::install::checksums {

namespace {

// The digest context can only fail to start when the library itself is
// broken (no SHA-256 provider, no memory); nothing sensible can go on then.
[[noreturn]] void digest_unavailable() {
  std::fputs("SHA-256 is unavailable in the crypto library\n", stderr);
  std::abort();
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
    digest_unavailable();
  }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  if (size == 0) return;
  if (EVP_DigestUpdate(context_->ctx, data, size) != 1) digest_unavailable();
}

Digest Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) != 1 || length != digest.size() ||
      EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
    digest_unavailable();
  }
  return digest;
}

Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace orvane_core::daemon::install::checksums
