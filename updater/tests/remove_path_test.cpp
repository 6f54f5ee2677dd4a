/*
 * Exercises remove_path on a staged tree holding symlinks into a separate "outside" directory.
 * Removal must delete the links themselves and never what they point to, and a path with nothing
 * there counts as success. SetUp seeds the outside files before each test so every test can read
 * them back afterwards.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "system/files.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane_core::testing;
using orvane_updater::system::remove_path;

class RemovePath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(outside_ / "dir");
    write_file(outside_ / "dir" / "keep", "keep");
    write_file(outside_ / "file", "keep");
  }
  TempDir dir_;
  // This is built from dir_, so it must stay declared after dir_; members are initialised in
  // declaration order.
  fs::path outside_ = dir_ / "outside";
};

TEST_F(RemovePath, RemovesATreeWithoutEnteringItsLinks) {
  const fs::path stage = dir_ / "stage";
  fs::create_directories(stage / "squashfs-root" / "usr" / "bin");
  write_file(stage / "squashfs-root" / "usr" / "bin" / "orvane-updater", "x");
  write_file(stage / "previous.AppImage", "x");
  fs::create_directory_symlink(outside_ / "dir", stage / "squashfs-root" / "linked-dir");
  fs::create_symlink(outside_ / "file", stage / "linked-file");

  ASSERT_TRUE(remove_path(stage));
  // symlink_status is used so that a surviving link, even a dangling one, would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(stage)));
  EXPECT_EQ(read_file(outside_ / "dir" / "keep"), "keep");
  EXPECT_EQ(read_file(outside_ / "file"), "keep");
}

TEST_F(RemovePath, RemovesALinkNotWhatItPointsTo) {
  const fs::path stage = dir_ / "stage";
  fs::create_directory_symlink(outside_ / "dir", stage);
  ASSERT_TRUE(remove_path(stage));
  EXPECT_FALSE(fs::exists(fs::symlink_status(stage)));
  EXPECT_EQ(read_file(outside_ / "dir" / "keep"), "keep");
}

TEST_F(RemovePath, NothingThereIsSuccess) {
  EXPECT_TRUE(remove_path(dir_ / "absent"));
  // Nothing can exist below a regular file, and this too must report success.
  EXPECT_TRUE(remove_path(outside_ / "file" / "below"));
  ASSERT_TRUE(remove_path(outside_ / "file"));
  EXPECT_FALSE(fs::exists(outside_ / "file"));
}

}  // namespace
