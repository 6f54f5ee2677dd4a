/*
 * Tests the updater's verify step in two ways: verify_update and verify_archive called directly
 * from case tables, and the built program run end to end. Each table case starts from an empty
 * stage directory and lets its setup write the image, the stage contents or the checksums file.
 * The resulting message is then compared with an expected one whose placeholders expand fills with
 * this fixture's paths and digests. An empty expected message means the check must succeed.
 */
#include "system/verify.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "orvane_core/daemon/install/checksums.h"
#include "support/images.h"
#include "support/run_updater.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane_updater::testing;
using orvane_updater::system::Status;
using orvane_updater::system::verify_archive;
using orvane_updater::system::verify_update;

// The expected messages below spell these values out literally, so changing one means changing
// them too.
const std::string VERSION = "2.0.0";
const std::string ASSET = "orvane-2.0.0-x86_64.AppImage";

std::string hex_of(const std::string& bytes) {
  namespace checksums = orvane_core::daemon::install::checksums;
  return checksums::to_hex(checksums::sha256(bytes));
}

class Verify : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(stage_); }

  // The message of a failed check with {image}, {stage} and {sums} replaced
  // by this test's paths; "" for success.
  std::string message_of(const Status& status) const { return status ? "" : status.error().to_string(); }
  // Each key is replaced at every occurrence; the two sha keys hash the fixed strings the archive
  // cases write, so an expected message can name a digest without computing it inline.
  std::string expand(std::string text) const {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{image}", image_.string()},
                                     {"{stage}", stage_.string()},
                                     {"{sums}", sums_.string()},
                                     {"{sha:image bytes}", hex_of("image bytes")},
                                     {"{sha:image bytez}", hex_of("image bytez")}}) {
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
        text.replace(at, key.size(), value);
    }
    return text;
  }

  TempDir dir_;
  // Each of these paths is built from the member above it, so their declaration order must stay as
  // it is.
  fs::path stage_ = dir_ / "stage";
  fs::path image_ = stage_ / ASSET;
  fs::path sums_ = stage_ / "checksums.txt";
};

struct UpdateCase {
  const char* what;
  std::function<void(const fs::path& image, const fs::path& stage)> setup;
  const char* message;
};

// Starts from a normal release description and swaps only the desktop entry text, so a case varies
// just that text.
appimage::ImageDescription with_desktop(const std::string& text) {
  appimage::ImageDescription desc = appimage::release(VERSION);
  desc.entries[std::string(appimage::DESKTOP_ENTRY)] = text;
  return desc;
}

TEST_F(Verify, UpdateChecksTypeVersionAndUpdater) {
  // Only the first X-AppImage-Version= line at the very start of a line counts: a blank first
  // value fails even though a valid one follows, and an indented line is not found at all.
  const std::vector<UpdateCase> cases = {
      {"a release image passes", [](auto& image, auto&) { make_image(image, appimage::release(VERSION)); }, ""},
      {"blanks around the version",
       [](auto& image, auto&) {
         // Expected to pass: CRLF endings and blanks around the version value are tolerated.
         make_image(image, with_desktop("[Desktop Entry]\r\nX-AppImage-Version=\t2.0.0 \r\n"));
       },
       ""},
      {"ten bytes",
       [](auto& image, auto&) {
         // The length argument keeps the embedded zero bytes, which a plain C string would cut
         // off; these raw cases differ in length and marker bytes.
         write_file(image, std::string("\x7f"
                                       "ELF\2\1\1\0\0\0",
                                       10));
       },
       "{image} is not a type-2 AppImage"},
      {"type 1 marker",
       [](auto& image, auto&) {
         write_file(image, std::string("\x7f"
                                       "ELF\2\1\1\0AI\1\0\0\0\0\0",
                                       16));
       },
       "{image} is not a type-2 AppImage"},
      {"eleven bytes pass the type check",
       [](auto& image, auto&) {
         // Eleven bytes get past the type check, so the failure moves on to extraction and carries
         // the OS error of that step.
         write_file(image, std::string("\x7f"
                                       "ELF\2\1\1\0AI\2",
                                       11));
       },
       "extracting from the staged AppImage: Exec format error (os error 8)"},
      {"missing image", [](auto&, auto&) {}, "reading {image}: No such file or directory (os error 2)"},
      {"another version", [](auto& image, auto&) { make_image(image, appimage::release("1.9.0")); },
       "the staged AppImage reports version 1.9.0, expected 2.0.0"},
      {"first version line blank",
       [](auto& image, auto&) { make_image(image, with_desktop("X-AppImage-Version=  \nX-AppImage-Version=2.0.0\n")); },
       "the staged AppImage's desktop entry carries no X-AppImage-Version="},
      {"indented version line",
       [](auto& image, auto&) { make_image(image, with_desktop(" X-AppImage-Version=2.0.0\n")); },
       "the staged AppImage's desktop entry carries no X-AppImage-Version="},
      {"desktop entry not UTF-8",
       [](auto& image, auto&) { make_image(image, with_desktop("X-AppImage-Version=2.0.0\xff\n")); },
       "reading {stage}/squashfs-root/usr/share/applications/orvane.desktop: stream did not contain valid UTF-8"},
      {"silent extraction failure",
       [](auto& image, auto&) {
         appimage::ImageDescription desc = appimage::release(VERSION);
         // An extraction failure with an empty message still fails, giving the prefix with nothing
         // after it.
         desc.failures[std::string(appimage::DESKTOP_ENTRY)] = {1, ""};
         make_image(image, desc);
       },
       "extracting from the staged AppImage: "},
      {"extraction failure explained",
       [](auto& image, auto&) {
         appimage::ImageDescription desc = appimage::release(VERSION);
         // The message is padded with newlines and spaces and holds an invalid UTF-8 byte; the
         // expected text has the padding trimmed and does not carry the raw byte.
         desc.failures[std::string(appimage::UPDATER_ENTRY)] = {3, "\n  squashfs: bad block \xff\n"};
         make_image(image, desc);
       },
       "extracting from the staged AppImage: squashfs: bad block \xef\xbf\xbd"},
      {"no updater inside",
       [](auto& image, auto&) {
         appimage::ImageDescription desc = appimage::release(VERSION);
         // The desktop entry stays, so the version check passes and the failure names the missing
         // updater.
         desc.entries.erase(std::string(appimage::UPDATER_ENTRY));
         make_image(image, desc);
       },
       "the staged AppImage carries no usr/bin/orvane-updater"},
      {"a stale extraction does not count",
       [](auto& image, auto& stage) {
         // Leftovers from an earlier extraction must not satisfy the check; with both entries
         // missing, the expected message names the desktop entry, so that one is checked before
         // the updater.
         fs::create_directories(stage / "squashfs-root/usr/bin");
         fs::create_directories(stage / "squashfs-root/usr/share/applications");
         write_file(stage / "squashfs-root/usr/bin/orvane-updater", "old updater");
         write_file(stage / "squashfs-root/usr/share/applications/orvane.desktop", "X-AppImage-Version=2.0.0\n");
         appimage::ImageDescription desc = appimage::release(VERSION);
         desc.entries.clear();
         make_image(image, desc);
       },
       "the staged AppImage carries no usr/share/applications/orvane.desktop"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Recreating the stage keeps one case's files from reaching the next; SCOPED_TRACE labels any
    // failure with the case name.
    fs::remove_all(stage_);
    fs::create_directory(stage_);
    c.setup(image_, stage_);
    EXPECT_EQ(message_of(verify_update(image_, stage_, VERSION)), expand(c.message));
  }
}

TEST_F(Verify, UpdateMarksTheImageExecutable) {
  make_image(image_, appimage::release(VERSION));
  // The image starts as owner read and write only (0600); verify_update is expected to leave it at
  // 0755.
  fs::permissions(image_, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(message_of(verify_update(image_, stage_, VERSION)), "");
  EXPECT_EQ(fs::status(image_).permissions(), fs::perms(0755));
}

TEST_F(Verify, UpdateNeedsTheStageDirectory) {
  const fs::path image = dir_ / ASSET;
  make_image(image, appimage::release(VERSION));
  // With a valid image, a missing stage or a file in its place shows up as an extraction failure
  // carrying the OS error.
  EXPECT_EQ(message_of(verify_update(image, dir_ / "absent", VERSION)),
            "extracting from the staged AppImage: No such file or directory (os error 2)");
  write_file(dir_ / "file", "");
  EXPECT_EQ(message_of(verify_update(image, dir_ / "file", VERSION)),
            "extracting from the staged AppImage: Not a directory (os error 20)");
}

struct ArchiveCase {
  const char* what;
  std::function<void(const fs::path& image, const fs::path& sums)> setup;
  const char* message;
};

TEST_F(Verify, ArchiveChecksTheDigest) {
  const std::vector<ArchiveCase> cases = {
      {"listed image",
       [](auto& image, auto& sums) {
         write_file(image, "image bytes");
         // The comment line ahead of the entry is expected to be ignored.
         write_file(sums, "# release\n" + checksum_line(image, ASSET));
       },
       ""},
      {"changed image",
       [](auto& image, auto& sums) {
         write_file(image, "image bytes");
         write_file(sums, checksum_line(image, ASSET));
         // Rewriting the image after its line was recorded makes the listed digest stale; the
         // expected message shows both digests through the sha keys.
         write_file(image, "image bytez");
       },
       "orvane-2.0.0-x86_64.AppImage failed sha256 verification: release says {sha:image bytes}, "
       "downloaded bytes are {sha:image bytez}. Install aborted; the downloaded asset was not installed"},
      {"unlisted image",
       [](auto& image, auto& sums) {
         write_file(image, "x");
         // The right digest is listed under another asset name, so the lookup by name finds
         // nothing.
         write_file(sums, checksum_line(image, "other"));
       },
       "checksums.txt has no entry for orvane-2.0.0-x86_64.AppImage; refusing to install an unverified binary"},
      {"missing image", [](auto&, auto& sums) { write_file(sums, ""); },
       "reading {image}: No such file or directory (os error 2)"},
      {"image is a directory",
       [](auto& image, auto& sums) {
         fs::create_directory(image);
         write_file(sums, "");
       },
       "reading {image}: Is a directory (os error 21)"},
      {"missing checksums", [](auto& image, auto&) { write_file(image, "x"); },
       "reading {sums}: No such file or directory (os error 2)"},
      {"checksums not UTF-8",
       [](auto& image, auto& sums) {
         write_file(image, "x");
         write_file(sums, "\xff\n");
       },
       "reading {sums}: stream did not contain valid UTF-8"},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(stage_);
    fs::create_directory(stage_);
    c.setup(image_, sums_);
    EXPECT_EQ(message_of(verify_archive(image_, sums_, ASSET)), expand(c.message));
  }
}

// The program end to end: silent success, and the extracted entries stay.
TEST_F(Verify, CommandSucceedsSilently) {
  make_image(image_, appimage::release(VERSION));
  write_file(sums_, checksum_line(image_, ASSET));
  // Arguments are verify, image, checksums file, asset, stage and version; dir_ serves as the
  // scratch directory.
  const Finished run = run_updater({"verify", image_, sums_, ASSET, stage_, VERSION}, dir_.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stderr_text, "");
  EXPECT_TRUE(fs::is_regular_file(stage_ / "squashfs-root/usr/bin/orvane-updater"));
}

TEST_F(Verify, CommandReportsTheFirstFailure) {
  // The checksum matches, so the version check is the first to fail; the program prints its
  // message after its own name and exits with 1.
  make_image(image_, appimage::release("1.9.0"));
  write_file(sums_, checksum_line(image_, ASSET));
  const Finished run = run_updater({"verify", image_, sums_, ASSET, stage_, VERSION}, dir_.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.stderr_text, "orvane-updater: the staged AppImage reports version 1.9.0, expected 2.0.0\n");
}

}  // namespace

namespace {

// Files that are not what the updater expects must be refused at once: a
// FIFO never written to, an endless device, an oversized checksums file.
TEST_F(Verify, CommandRefusesSpecialAndOversizedFilesPromptly) {
  make_image(image_, appimage::release(VERSION));
  write_file(sums_, checksum_line(image_, ASSET));
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir_ / "big.txt";
  // One byte over 1024 * 1024, the 1048576-byte limit the expected message names.
  write_file(big, std::string(1024 * 1024 + 1, '#'));
  struct Case {
    fs::path image;
    fs::path sums;
    std::string message;
  };
  // Opening a FIFO with no writer blocks and /dev/zero never ends, so the 20-second limit and
  // timed_out catch a program that reads them instead of refusing.
  for (const Case& c : {
           // A directory as the image gets the OS error text rather than the regular-file message.
           Case{fifo, sums_, "reading " + fifo.string() + ": not a regular file"},
           Case{"/dev/zero", sums_, "reading /dev/zero: not a regular file"},
           Case{stage_, sums_, "reading " + stage_.string() + ": Is a directory (os error 21)"},
           Case{image_, fifo, "reading " + fifo.string() + ": not a regular file"},
           Case{image_, "/dev/zero", "reading /dev/zero: not a regular file"},
           Case{image_, big, "reading " + big.string() + ": the file is larger than 1048576 bytes"},
       }) {
    Launch launch;
    launch.argv = {ORVANE_UPDATER_EXE, "verify", c.image, c.sums, ASSET, stage_, VERSION};
    // run is called directly so the 20-second limit can be passed.
    const Finished run = orvane_core::testing::run(launch, std::chrono::seconds(20));
    EXPECT_FALSE(run.timed_out) << c.message;
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_EQ(run.stderr_text, "orvane-updater: " + c.message + "\n");
  }
}

}  // namespace
