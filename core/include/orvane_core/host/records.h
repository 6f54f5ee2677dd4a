#pragma once
// The result records of a machine's operations, with their JSON forms and
// debug texts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvane_core/base/record.h"
#include "orvane_core/host/b64_json.h"

namespace orvane_core::host {

struct Entry {
  std::string name;  // invalid UTF-8 replaced
  // A directory, or a symbolic link to one.
  bool is_dir = false;
  bool is_symlink = false;
  // Named ".git", or excluded by the .gitignore files of the tree.
  bool ignored = false;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<Entry>("Entry", field("name", &Entry::name), field("is_dir", &Entry::is_dir),
                                     field("is_symlink", &Entry::is_symlink), field("ignored", &Entry::ignored));
  }
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct SearchHit {
  std::string name;
  std::filesystem::path path;
  bool is_dir = false;
  bool ignored = false;

  static constexpr auto json_record() {
    using base::json::field;
    using S = SearchHit;
    return base::json::record<S>("SearchHit", field("name", &S::name), field("path", &S::path),
                                 field("is_dir", &S::is_dir), field("ignored", &S::ignored));
  }
  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// A point in time: `secs` rounded towards minus infinity, `nanos` always
// added to it.
struct MTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<MTime>("MTime", field("secs", &MTime::secs), field("nanos", &MTime::nanos));
  }
  friend bool operator==(const MTime&, const MTime&) = default;
};

struct Meta {
  bool is_dir = false;
  bool is_symlink = false;
  std::uint64_t len = 0;  // of the target, for a symbolic link
  std::optional<MTime> mtime;
  bool readonly = false;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<Meta>("Meta", field("is_dir", &Meta::is_dir), field("is_symlink", &Meta::is_symlink),
                                    field("len", &Meta::len), field("mtime", &Meta::mtime),
                                    field("readonly", &Meta::readonly));
  }
  friend bool operator==(const Meta&, const Meta&) = default;
};

// One finished git run.
struct Output {
  std::optional<std::int32_t> status;  // none when a signal ended it
  std::vector<std::uint8_t> stdout_bytes;
  std::vector<std::uint8_t> stderr_bytes;

  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<Output>(
        "Output", field("status", &Output::status),
        field("stdout", &Output::stdout_bytes).reads_with(b64::deserialize).writes_with(b64::serialize),
        field("stderr", &Output::stderr_bytes).reads_with(b64::deserialize).writes_with(b64::serialize));
  }
  friend bool operator==(const Output&, const Output&) = default;
};

using Batch = std::vector<std::filesystem::path>;

// Receives one line of git's output per call.
using LineSink = std::function<void(std::string line)>;

}  // namespace orvane_core::host
