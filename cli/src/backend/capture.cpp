#include "backend/capture.h"

#include <algorithm>
#include <string_view>

namespace orvane::backend {
namespace {

constexpr std::size_t BLOCK = std::size_t{64} << 10;
// Larger segments keep the bytes they came in; a shared block wastes at most
// this much at its end.
constexpr std::size_t SHARED = BLOCK / 16;

// The capacity a list of `count` items grows to when one more is added.
std::size_t grown(std::size_t capacity, std::size_t count) {
  return count < capacity ? capacity : std::max<std::size_t>(16, capacity * 2);
}

}  // namespace

std::size_t Capture::held() const {
  return block_bytes_ + segments_.capacity() * sizeof(screen::Segment) +
         blocks_.capacity() * sizeof(std::vector<std::uint8_t>);
}

bool Capture::add(std::vector<std::uint8_t>&& bytes, orvane_core::daemon::protocol::WinSize size, std::size_t limit) {
  const std::size_t n = bytes.size();
  if (n == 0) return true;
  const bool shared = n <= SHARED;
  const bool new_block = !shared || n > room_;
  const std::size_t segment_capacity = grown(segments_.capacity(), segments_.size());
  const std::size_t block_capacity = new_block ? grown(blocks_.capacity(), blocks_.size()) : blocks_.capacity();
  const std::size_t block_bytes = block_bytes_ + (!new_block ? 0 : shared ? BLOCK : bytes.capacity());
  const std::size_t after = block_bytes + segment_capacity * sizeof(screen::Segment) +
                            block_capacity * sizeof(std::vector<std::uint8_t>);
  if (after > limit) return false;

  segments_.reserve(segment_capacity);
  blocks_.reserve(block_capacity);
  block_bytes_ = block_bytes;
  if (!shared) {
    blocks_.push_back(std::move(bytes));
    room_ = 0;
  } else {
    if (new_block) {
      blocks_.emplace_back().reserve(BLOCK);
      room_ = BLOCK;
    }
    // Within the capacity it was made with: the bytes already there stay put.
    blocks_.back().insert(blocks_.back().end(), bytes.begin(), bytes.end());
    room_ -= n;
  }
  const std::vector<std::uint8_t>& block = blocks_.back();
  const auto* end = reinterpret_cast<const char*>(block.data() + block.size());
  segments_.push_back({std::string_view(end - n, n), size});
  bytes_ += n;
  return true;
}

void Capture::clear() { *this = Capture(); }

}  // namespace orvane::backend
