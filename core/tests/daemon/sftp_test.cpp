/*
 * Checks the JSON text form of the SFTP protocol types. Operations are written as a one-key object
 * named by the kebab-case variant, and transfer specs are written with every key. Entries,
 * operation results and job progress are read from either an object or a positional array, and
 * absent trailing fields take defaults. Each test pairs a table of accepted texts with the exact
 * value they must give, then passes refusals to expect_refusals, which compares the full error
 * text including line and column. The last test pins the debug text of each type.
 */
#include "orvane_core/daemon/sftp.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/read_errors.h"

namespace orvane_core::daemon::protocol {
namespace {

using base::json::debug_text;
using base::json::from_text;
using base::json::to_text;

using orvane_core::testing::expect_refusals;
using orvane_core::testing::Refusal;

// Output is compared byte for byte, so member order inside each object is part of the contract:
// rename writes from before to, and read-file writes path before max_bytes.
TEST(SftpOp, WritesEachOperationWithMembersInOrder) {
  // Chmod's mode is written as a plain decimal number, so the octal 0644 here comes out as 420
  // (6×64 + 4×8 + 4). Write-file bytes are written as padded base64, and empty bytes become an
  // empty string.
  const struct {
    SftpOp op;
    std::string_view json;
  } cases[] = {
      {{SftpOp::Stat{"/a"}}, R"({"stat":{"path":"/a"}})"},
      {{SftpOp::Mkdir{"/d"}}, R"({"mkdir":{"path":"/d"}})"},
      {{SftpOp::CreateFile{"/f"}}, R"({"create-file":{"path":"/f"}})"},
      {{SftpOp::RemoveFile{"/f"}}, R"({"remove-file":{"path":"/f"}})"},
      {{SftpOp::RemoveDir{"/d"}}, R"({"remove-dir":{"path":"/d"}})"},
      {{SftpOp::Rename{"/a", "/b"}}, R"({"rename":{"from":"/a","to":"/b"}})"},
      {{SftpOp::Chmod{"/f", 0644}}, R"({"chmod":{"path":"/f","mode":420}})"},
      {{SftpOp::Readlink{"/l"}}, R"({"readlink":{"path":"/l"}})"},
      {{SftpOp::Realpath{"a\tb"}}, R"({"realpath":{"path":"a\tb"}})"},
      {{SftpOp::ReadFile{"/f", 1048576}}, R"({"read-file":{"path":"/f","max_bytes":1048576}})"},
      {{SftpOp::WriteFile{"/f", {}}}, R"({"write-file":{"path":"/f","bytes":""}})"},
      {{SftpOp::WriteFile{"/f", {0x41}}}, R"({"write-file":{"path":"/f","bytes":"QQ=="}})"},
      {{SftpOp::WriteFile{"/f", {1, 2, 3, 0xff}}}, R"({"write-file":{"path":"/f","bytes":"AQID/w=="}})"},
  };
  for (const auto& c : cases) {
    auto json = to_text(c.op);
    // ASSERT rather than EXPECT, because the next line dereferences the result and must not run on
    // a failed one.
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, c.json);
  }
}

TEST(SftpTransferSpec, WritesEveryKey) {
  // Every key is written even when its value is false, and the path containing a space is written
  // unchanged.
  SftpTransferSpec spec{7, SftpTransferKind::Download, "/home/u/x y", "/srv/x", false};
  EXPECT_EQ(*to_text(spec),
            R"({"pane_id":7,"kind":"download","local":"/home/u/x y","remote":"/srv/x","recursive":false})");
  // Flipping kind and recursive in place and writing again shows that both spellings of each are
  // produced: upload/download and true/false.
  spec.kind = SftpTransferKind::Upload;
  spec.recursive = true;
  EXPECT_EQ(*to_text(spec),
            R"({"pane_id":7,"kind":"upload","local":"/home/u/x y","remote":"/srv/x","recursive":true})");

  // A 0xC3 lead byte followed by '(' is not valid UTF-8, so writing fails with InvalidData and
  // this exact message instead of producing text.
  spec.local = std::filesystem::path(std::string("/home/\xc3("));
  auto json = to_text(spec);
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind(), base::ErrorKind::InvalidData);
  EXPECT_EQ(json.error().to_string(), "path contains invalid UTF-8 characters");
}

// An entry comes from an object or from a positional array in field order. Name and kind are
// required; size, mtime, permissions and target_is_dir default to zero and false. Unknown keys
// such as owner are ignored.
TEST(SftpEntry, ReadsWithDefaults) {
  const struct {
    std::string_view json;
    SftpEntry expected;
  } cases[] = {
      {R"({"name":"a","kind":"dir"})", {"a", SftpEntryKind::Dir, 0, 0, 0, false}},
      {R"(["a","file"])", {"a", SftpEntryKind::File, 0, 0, 0, false}},
      {R"({"kind":"symlink","name":"l","size":5,"mtime":1700000000,"permissions":41471,"target_is_dir":true,)"
       R"("owner":{"uid":0}})",
       {"l", SftpEntryKind::Symlink, 5, 1700000000, 41471, true}},
      {R"(["l","symlink",5,1700000000,41471,true])", {"l", SftpEntryKind::Symlink, 5, 1700000000, 41471, true}},
  };
  for (const auto& c : cases) {
    auto entry = from_text<SftpEntry>(c.json);
    ASSERT_TRUE(entry) << c.json << ": " << entry.error().to_string();
    EXPECT_EQ(*entry, c.expected) << c.json;
  }
  // A one-element array is refused with the full six-element length named, even though two
  // elements suffice. Extra array elements count as trailing characters, and kind must be one of
  // three lowercase names. Permissions must fit in u32 (4294967296 is 2^32), size cannot be
  // negative, and a repeated key is refused rather than overwritten.
  expect_refusals<SftpEntry>({
      {R"(["a"])", "invalid length 1, expected struct SftpEntry with 6 elements at line 1 column 5"},
      {R"(["a","file",0,0,0,false,1])", "trailing characters at line 1 column 25"},
      {R"({"name":"a","kind":"directory"})",
       "unknown variant `directory`, expected one of `file`, `dir`, `symlink` at line 1 column 30"},
      {R"({"name":"a","kind":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 20"},
      {R"({"kind":"file"})", "missing field `name` at line 1 column 15"},
      {R"({"name":"a","kind":"file","permissions":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
      {R"({"name":"a","kind":"file","size":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {R"({"name":"a","name":"b","kind":"file"})", "duplicate field `name` at line 1 column 19"},
  });
}

// Results are tagged by lowercase name: Done may be the bare string or a key holding null, while
// Stat, Link, Error and File carry their payload under the key.
TEST(SftpOpResult, ReadsEachVariant) {
  // The Stat and File cases give only name, kind and size, so the remaining fields of this
  // expected entry must come from defaults.
  const SftpEntry file{"f", SftpEntryKind::File, 2, 0, 0, false};
  const struct {
    std::string_view json;
    SftpOpResult expected;
  } cases[] = {
      {R"("done")", {SftpOpResult::Done{}}},
      {R"({"done":null})", {SftpOpResult::Done{}}},
      {R"({"stat":{"name":"f","kind":"file","size":2}})", {SftpOpResult::Stat{file}}},
      {R"({"link":"/target"})", {SftpOpResult::Link{"/target"}}},
      {R"({"error":"permission denied"})", {SftpOpResult::Error{"permission denied"}}},
      {R"({"file":{"bytes":"aGk=","entry":{"name":"f","kind":"file","size":2}}})",
       {SftpOpResult::File{file, {'h', 'i'}}}},
      {R"({"file":[["f","file",2],""]})", {SftpOpResult::File{file, {}}}},
  };
  for (const auto& c : cases) {
    auto result = from_text<SftpOpResult>(c.json);
    ASSERT_TRUE(result) << c.json << ": " << result.error().to_string();
    EXPECT_EQ(*result, c.expected) << c.json;
  }
  // File needs both bytes and entry in object form, and two elements in array form. Bytes must be
  // padded base64 ("QQ" lacks its padding). A variant with a payload cannot be a bare string, and
  // names are case-sensitive, so "Done" is refused.
  expect_refusals<SftpOpResult>({
      {R"({"file":{"entry":{"name":"f","kind":"file"}}})", "missing field `bytes` at line 1 column 44"},
      {R"({"file":{"bytes":""}})", "missing field `entry` at line 1 column 20"},
      {R"({"file":[["f","file"]]})",
       "invalid length 1, expected struct variant SftpOpResult::File with 2 elements at line 1 column 22"},
      {R"({"file":{"entry":{"name":"f","kind":"file"},"bytes":"QQ"}})", "Invalid padding at line 1 column 56"},
      {R"({"file":"x"})", "invalid type: string \"x\", expected struct variant SftpOpResult::File at line 1 column 11"},
      {R"("stat")", "invalid type: unit variant, expected newtype variant at line 1 column 6"},
      {R"("file")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
      {R"({"moved":null})",
       "unknown variant `moved`, expected one of `done`, `stat`, `link`, `error`, `file` at line 1 column 8"},
      {R"("Done")",
       "unknown variant `Done`, expected one of `done`, `stat`, `link`, `error`, `file` at line 1 column 6"},
      {R"({"link":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"done":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
  });
}

// Progress requires job_id, pane_id, kind and state. Current, bytes_done, bytes_total, error,
// local and remote default to empty, zero or no error, and unknown keys such as speed are ignored.
TEST(SftpJobProgress, ReadsWithDefaults) {
  const SftpJobProgress bare{1, 2, SftpTransferKind::Upload, SftpJobState::Running, "", 0, 0, std::nullopt, "", ""};
  const SftpJobProgress full{1,    2,   SftpTransferKind::Download, SftpJobState::Error, "a/b", 10, 20, "disk full",
                             "/l", "/r"};
  const struct {
    std::string_view json;
    SftpJobProgress expected;
  } cases[] = {
      {R"({"job_id":1,"pane_id":2,"kind":"upload","state":"running"})", bare},
      {R"({"job_id":1,"pane_id":2,"kind":"upload","state":"running","error":null,"speed":[1.5]})", bare},
      {R"([1,2,"upload","running"])", bare},
      {R"({"job_id":1,"pane_id":2,"kind":"download","state":"error","current":"a/b","bytes_done":10,)"
       R"("bytes_total":20,"error":"disk full","local":"/l","remote":"/r"})",
       full},
      {R"([1,2,"download","error","a/b",10,20,"disk full","/l","/r"])", full},
  };
  for (const auto& c : cases) {
    auto progress = from_text<SftpJobProgress>(c.json);
    ASSERT_TRUE(progress) << c.json << ": " << progress.error().to_string();
    EXPECT_EQ(*progress, c.expected) << c.json;
  }
  // Reads each of the four state names and writes the state back on its own, checking that reading
  // and writing use the same spelling, including cancelled with two l's.
  for (std::string_view state : {"running", "done", "error", "cancelled"}) {
    auto progress = from_text<SftpJobProgress>(std::string(R"({"job_id":1,"pane_id":2,"kind":"upload","state":")") +
                                               std::string(state) + "\"}");
    ASSERT_TRUE(progress) << state;
    EXPECT_EQ(*to_text(progress->state), "\"" + std::string(state) + "\"");
  }
  // Only error is optional and so accepts null; current and local are plain strings and refuse it.
  // The spelling canceled and the uppercase kind are both refused as unknown variants.
  expect_refusals<SftpJobProgress>({
      {R"([1,2,"download"])", "invalid length 3, expected struct SftpJobProgress with 10 elements at line 1 column 16"},
      {R"({"job_id":1,"pane_id":2,"kind":"upload","state":"canceled"})",
       "unknown variant `canceled`, expected one of `running`, `done`, `error`, `cancelled` at line 1 column 58"},
      {R"({"job_id":1,"pane_id":2,"kind":"UPLOAD","state":"done"})",
       "unknown variant `UPLOAD`, expected `upload` or `download` at line 1 column 39"},
      {R"({"job_id":1,"pane_id":2,"kind":"upload"})", "missing field `state` at line 1 column 40"},
      {R"({"job_id":1,"pane_id":2,"kind":"upload","state":2})",
       "invalid type: integer `2`, expected variant identifier at line 1 column 49"},
      {R"({"job_id":1,"pane_id":2,"kind":"upload","state":"done","current":null})",
       "invalid type: null, expected a string at line 1 column 69"},
      {R"({"job_id":1,"pane_id":2,"kind":"upload","state":"done","local":null})",
       "invalid type: null, expected a string at line 1 column 67"},
  });
}

// Debug text uses a struct-name-and-braces layout: strings are quoted with inner quotes
// backslash-escaped, enums appear by bare variant name, and a present optional prints as
// Some(...).
TEST(Sftp, DebugTexts) {
  const SftpEntry dir{"d", SftpEntryKind::Dir, 0, 7, 493, false};
  const char* dir_text =
      "SftpEntry { name: \"d\", kind: Dir, size: 0, mtime: 7, permissions: 493, target_is_dir: false }";
  EXPECT_EQ(debug_text(dir), dir_text);
  EXPECT_EQ(debug_text(SftpOpResult{SftpOpResult::Done{}}), "Done");
  EXPECT_EQ(debug_text(SftpOpResult{SftpOpResult::Stat{dir}}), std::string("Stat(") + dir_text + ")");
  EXPECT_EQ(debug_text(SftpOpResult{SftpOpResult::Link{"/t"}}), "Link(\"/t\")");
  EXPECT_EQ(debug_text(SftpOpResult{SftpOpResult::Error{"no \"x\""}}), "Error(\"no \\\"x\\\"\")");
  // File's bytes print as a list of decimal numbers, not as base64 or characters.
  EXPECT_EQ(debug_text(SftpOpResult{SftpOpResult::File{dir, {104, 105}}}),
            std::string("File { entry: ") + dir_text + ", bytes: [104, 105] }");
  EXPECT_EQ(debug_text(SftpJobProgress{1, 2, SftpTransferKind::Download, SftpJobState::Cancelled, "", 0, 0, "stopped",
                                       "", ""}),
            "SftpJobProgress { job_id: 1, pane_id: 2, kind: Download, state: Cancelled, current: \"\", "
            "bytes_done: 0, bytes_total: 0, error: Some(\"stopped\"), local: \"\", remote: \"\" }");
  EXPECT_EQ(debug_text(SftpTransferSpec{3, SftpTransferKind::Upload, "/l", "/r", true}),
            "SftpTransferSpec { pane_id: 3, kind: Upload, local: \"/l\", remote: \"/r\", recursive: true }");
  EXPECT_EQ(debug_text(SftpOp{SftpOp::Rename{"/a", "/b"}}), "Rename { from: \"/a\", to: \"/b\" }");
}

}  // namespace
}  // namespace orvane_core::daemon::protocol
