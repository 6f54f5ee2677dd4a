/*
 * Declares the messages for file work on a pane's far machine: eleven single operations wrapped in
 * SftpOp, a transfer spec with its progress reports, and the entries and results that come back.
 * Each record spells out its JSON form through json_record, json_variants or json_enum, and the
 * base::json machinery reads and writes it from that description. Tagged unions give each
 * alternative two names, a wire tag and a display name. Every type defaults equality, so whole
 * messages compare member by member.
 */
#pragma once
// File work on the machine a pane is connected to, done by the server over
// SFTP: the operations and transfer jobs a client asks for, and the entries,
// results and job states it gets back.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orvane_core/base/record.h"
#include "orvane_core/daemon/enum_tag.h"
#include "orvane_core/host/b64_json.h"

namespace orvane_core::daemon::protocol {

// ---------------------------------------------------------------------------
// One file operation. Paths name places on the far machine, so they are text.

struct SftpOpStat {
  std::string path;
  static constexpr auto json_record() {
    return base::json::record<SftpOpStat>("Stat", base::json::field("path", &SftpOpStat::path));
  }
  friend bool operator==(const SftpOpStat&, const SftpOpStat&) = default;
};

struct SftpOpMkdir {
  std::string path;
  static constexpr auto json_record() {
    return base::json::record<SftpOpMkdir>("Mkdir", base::json::field("path", &SftpOpMkdir::path));
  }
  friend bool operator==(const SftpOpMkdir&, const SftpOpMkdir&) = default;
};

struct SftpOpCreateFile {
  std::string path;
  static constexpr auto json_record() {
    return base::json::record<SftpOpCreateFile>("CreateFile", base::json::field("path", &SftpOpCreateFile::path));
  }
  friend bool operator==(const SftpOpCreateFile&, const SftpOpCreateFile&) = default;
};

struct SftpOpRemoveFile {
  std::string path;
  static constexpr auto json_record() {
    return base::json::record<SftpOpRemoveFile>("RemoveFile", base::json::field("path", &SftpOpRemoveFile::path));
  }
  friend bool operator==(const SftpOpRemoveFile&, const SftpOpRemoveFile&) = default;
};

struct SftpOpRemoveDir {
  std::string path;
  static constexpr auto json_record() {
    return base::json::record<SftpOpRemoveDir>("RemoveDir", base::json::field("path", &SftpOpRemoveDir::path));
  }
  friend bool operator==(const SftpOpRemoveDir&, const SftpOpRemoveDir&) = default;
};

// Both paths are required; unlike the fields marked or_default elsewhere in this file, neither
// falls back to an empty string when missing.
struct SftpOpRename {
  std::string from;
  std::string to;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<SftpOpRename>("Rename", field("from", &SftpOpRename::from),
                                            field("to", &SftpOpRename::to));
  }
  friend bool operator==(const SftpOpRename&, const SftpOpRename&) = default;
};

// mode travels as a plain JSON number, and it is required like path, so the 0 default only matters
// for a value built in code.
struct SftpOpChmod {
  std::string path;
  std::uint32_t mode = 0;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<SftpOpChmod>("Chmod", field("path", &SftpOpChmod::path),
                                           field("mode", &SftpOpChmod::mode));
  }
  friend bool operator==(const SftpOpChmod&, const SftpOpChmod&) = default;
};

struct SftpOpReadlink {
  std::string path;
  static constexpr auto json_record() {
    return base::json::record<SftpOpReadlink>("Readlink", base::json::field("path", &SftpOpReadlink::path));
  }
  friend bool operator==(const SftpOpReadlink&, const SftpOpReadlink&) = default;
};

struct SftpOpRealpath {
  std::string path;
  static constexpr auto json_record() {
    return base::json::record<SftpOpRealpath>("Realpath", base::json::field("path", &SftpOpRealpath::path));
  }
  friend bool operator==(const SftpOpRealpath&, const SftpOpRealpath&) = default;
};

// max_bytes is required on read; the file's bytes come back in SftpOpResultFile, not in this
// record.
struct SftpOpReadFile {
  std::string path;
  std::uint64_t max_bytes = 0;
  static constexpr auto json_record() {
    using base::json::field;
    return base::json::record<SftpOpReadFile>("ReadFile", field("path", &SftpOpReadFile::path),
                                              field("max_bytes", &SftpOpReadFile::max_bytes));
  }
  friend bool operator==(const SftpOpReadFile&, const SftpOpReadFile&) = default;
};

// The content is raw bytes, not text, so it is not held in a string.
struct SftpOpWriteFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
  static constexpr auto json_record() {
    using base::json::field;
    // The bytes go through host::b64 in both directions, so the JSON carries encoded text rather
    // than an array of numbers; SftpOpResultFile uses the same pair, and the two must change
    // together.
    return base::json::record<SftpOpWriteFile>(
        "WriteFile", field("path", &SftpOpWriteFile::path),
        field("bytes", &SftpOpWriteFile::bytes).reads_with(host::b64::deserialize).writes_with(host::b64::serialize));
  }
  friend bool operator==(const SftpOpWriteFile&, const SftpOpWriteFile&) = default;
};

struct SftpOp {
  using Stat = SftpOpStat;
  using Mkdir = SftpOpMkdir;
  using CreateFile = SftpOpCreateFile;
  using RemoveFile = SftpOpRemoveFile;
  using RemoveDir = SftpOpRemoveDir;
  using Rename = SftpOpRename;
  using Chmod = SftpOpChmod;
  using Readlink = SftpOpReadlink;
  using Realpath = SftpOpRealpath;
  using ReadFile = SftpOpReadFile;
  using WriteFile = SftpOpWriteFile;
  // The alternatives' order fixes the variant index, and a default-constructed SftpOp holds a Stat
  // with an empty path.
  std::variant<Stat, Mkdir, CreateFile, RemoveFile, RemoveDir, Rename, Chmod, Readlink, Realpath, ReadFile, WriteFile>
      op;

  static constexpr auto json_variants() {
    using base::json::alt;
    // These tags are hyphenated ("create-file", "read-file"), unlike the enums below, and a peer
    // must send exactly these spellings; renaming one breaks every message that uses it.
    return base::json::variants<SftpOp>(
        "SftpOp", &SftpOp::op, alt<Stat>("stat", "Stat"), alt<Mkdir>("mkdir", "Mkdir"),
        alt<CreateFile>("create-file", "CreateFile"), alt<RemoveFile>("remove-file", "RemoveFile"),
        alt<RemoveDir>("remove-dir", "RemoveDir"), alt<Rename>("rename", "Rename"), alt<Chmod>("chmod", "Chmod"),
        alt<Readlink>("readlink", "Readlink"), alt<Realpath>("realpath", "Realpath"),
        alt<ReadFile>("read-file", "ReadFile"), alt<WriteFile>("write-file", "WriteFile"));
  }
  friend bool operator==(const SftpOp&, const SftpOp&) = default;
};

// ---------------------------------------------------------------------------
// Transfer jobs

enum class SftpTransferKind : std::uint8_t { Upload, Download };

constexpr auto json_enum(SftpTransferKind) {
  using base::json::EnumEntry;
  using E = SftpTransferKind;
  return base::json::unit_enum<E>("SftpTransferKind", std::array{EnumEntry<E>{E::Upload, "upload", "Upload"},
                                                                 EnumEntry<E>{E::Download, "download", "Download"}});
}

// Which pane's machine to use, which way to move, and the two ends; recursive asks for whole
// directories.
struct SftpTransferSpec {
  std::uint64_t pane_id = 0;
  SftpTransferKind kind = SftpTransferKind::Upload;
  // A path on this machine: one that is not UTF-8 cannot be written.
  std::filesystem::path local;
  // The far end stays text because it names a place on the other machine.
  std::string remote;
  bool recursive = false;

  static constexpr auto json_record() {
    using base::json::field;
    using S = SftpTransferSpec;
    return base::json::record<S>("SftpTransferSpec", field("pane_id", &S::pane_id), field("kind", &S::kind),
                                 field("local", &S::local), field("remote", &S::remote),
                                 field("recursive", &S::recursive));
  }
  friend bool operator==(const SftpTransferSpec&, const SftpTransferSpec&) = default;
};

// A job's state as progress reports carry it; a default-constructed report starts as Running.
enum class SftpJobState : std::uint8_t { Running, Done, Error, Cancelled };

constexpr auto json_enum(SftpJobState) {
  using base::json::EnumEntry;
  using E = SftpJobState;
  return base::json::unit_enum<E>(
      "SftpJobState",
      std::array{EnumEntry<E>{E::Running, "running", "Running"}, EnumEntry<E>{E::Done, "done", "Done"},
                 EnumEntry<E>{E::Error, "error", "Error"}, EnumEntry<E>{E::Cancelled, "cancelled", "Cancelled"}});
}

// One report about a transfer job; job_id and pane_id tie it to its job and pane.
struct SftpJobProgress {
  std::uint64_t job_id = 0;
  std::uint64_t pane_id = 0;
  SftpTransferKind kind = SftpTransferKind::Upload;
  SftpJobState state = SftpJobState::Running;
  // The item being moved now.
  std::string current;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::optional<std::string> error;
  // Here both ends are plain strings, unlike the filesystem::path in SftpTransferSpec.
  std::string local;
  std::string remote;

  static constexpr auto json_record() {
    using base::json::field;
    using P = SftpJobProgress;
    // kind and state are read with read_enum_tag instead of the json_enum reader, while writes
    // still go through json_enum; every field after state may be absent and then reads as empty,
    // zero or none.
    return base::json::record<P>(
        "SftpJobProgress", field("job_id", &P::job_id), field("pane_id", &P::pane_id),
        field("kind", &P::kind).reads_with(read_enum_tag<SftpTransferKind>),
        field("state", &P::state).reads_with(read_enum_tag<SftpJobState>), field("current", &P::current).or_default(),
        field("bytes_done", &P::bytes_done).or_default(), field("bytes_total", &P::bytes_total).or_default(),
        field("error", &P::error).or_default(), field("local", &P::local).or_default(),
        field("remote", &P::remote).or_default());
  }
  friend bool operator==(const SftpJobProgress&, const SftpJobProgress&) = default;
};

// ---------------------------------------------------------------------------
// Directory entries and operation results

enum class SftpEntryKind : std::uint8_t { File, Dir, Symlink };

constexpr auto json_enum(SftpEntryKind) {
  using base::json::EnumEntry;
  using E = SftpEntryKind;
  return base::json::unit_enum<E>("SftpEntryKind",
                                  std::array{EnumEntry<E>{E::File, "file", "File"}, EnumEntry<E>{E::Dir, "dir", "Dir"},
                                             EnumEntry<E>{E::Symlink, "symlink", "Symlink"}});
}

// One directory entry or stat answer; every field but name and kind may be missing and then reads
// as zero or false.
struct SftpEntry {
  std::string name;
  SftpEntryKind kind = SftpEntryKind::File;
  std::uint64_t size = 0;
  // As the server reports it.
  std::uint64_t mtime = 0;
  std::uint32_t permissions = 0;
  // For a symbolic link: whether its target is a directory.
  bool target_is_dir = false;

  static constexpr auto json_record() {
    using base::json::field;
    using E = SftpEntry;
    // kind is read through read_enum_tag like the progress record's enums, so both readers must
    // keep accepting the same tags.
    return base::json::record<E>(
        "SftpEntry", field("name", &E::name), field("kind", &E::kind).reads_with(read_enum_tag<SftpEntryKind>),
        field("size", &E::size).or_default(), field("mtime", &E::mtime).or_default(),
        field("permissions", &E::permissions).or_default(), field("target_is_dir", &E::target_is_dir).or_default());
  }
  friend bool operator==(const SftpEntry&, const SftpEntry&) = default;
};

// The answer for operations that return nothing but success.
struct SftpOpResultDone {
  friend bool operator==(const SftpOpResultDone&, const SftpOpResultDone&) = default;
};

// json_newtype marks this as a one-member wrapper, so the entry in value stands for the record in
// JSON; Link and Error below are wrapped the same way.
struct SftpOpResultStat {
  static constexpr bool json_newtype = true;
  SftpEntry value;
  friend bool operator==(const SftpOpResultStat&, const SftpOpResultStat&) = default;
};

// A link's target or a resolved path.
struct SftpOpResultLink {
  static constexpr bool json_newtype = true;
  std::string value;
  friend bool operator==(const SftpOpResultLink&, const SftpOpResultLink&) = default;
};

// The server's error message.
struct SftpOpResultError {
  static constexpr bool json_newtype = true;
  std::string value;
  friend bool operator==(const SftpOpResultError&, const SftpOpResultError&) = default;
};

// The answer to ReadFile: the file's entry together with its content.
struct SftpOpResultFile {
  SftpEntry entry;
  std::vector<std::uint8_t> bytes;
  static constexpr auto json_record() {
    using base::json::field;
    using F = SftpOpResultFile;
    return base::json::record<F>(
        "File", field("entry", &F::entry),
        field("bytes", &F::bytes).reads_with(host::b64::deserialize).writes_with(host::b64::serialize));
  }
  friend bool operator==(const SftpOpResultFile&, const SftpOpResultFile&) = default;
};

// Nothing in the type ties a result to the operation that asked for it; the client must check
// which alternative it got, and any operation may get an Error.
struct SftpOpResult {
  using Done = SftpOpResultDone;
  using Stat = SftpOpResultStat;
  using Link = SftpOpResultLink;
  using Error = SftpOpResultError;
  using File = SftpOpResultFile;
  // A default-constructed result holds Done, the first alternative.
  std::variant<Done, Stat, Link, Error, File> result;

  // Like SftpOp, each alternative carries two names, and the wire tags must match the peer's
  // exactly.
  static constexpr auto json_variants() {
    using base::json::alt;
    return base::json::variants<SftpOpResult>("SftpOpResult", &SftpOpResult::result, alt<Done>("done", "Done"),
                                              alt<Stat>("stat", "Stat"), alt<Link>("link", "Link"),
                                              alt<Error>("error", "Error"), alt<File>("file", "File"));
  }
  friend bool operator==(const SftpOpResult&, const SftpOpResult&) = default;
};

}  // namespace orvane_core::daemon::protocol
