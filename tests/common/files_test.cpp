// Whether a path can be written, asked before a long run, and appending to a file.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/files.h"
#include "support/scoped.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

TEST(Files, CanWriteAnswersForThePathAndLeavesNothingBehind) {
  testing::TempFolder dir;
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(can_write(dir / "new.xml"));
  ASSERT_TRUE(write_file_atomic(dir / "old.xml", "kept"));
  EXPECT_TRUE(can_write(dir / "old.xml"));
  EXPECT_EQ(*read_file(dir / "old.xml"), "kept");

  const auto missing = can_write(dir / "missing" / "x.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), (dir / "missing" / "x.xml").string() + ": No such file or directory");
  const auto folder = can_write(dir / "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.message(), (dir / "folder").string() + ": Is a directory");

  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // old.xml and folder: no probe left, no new.xml made
}

TEST(Files, AStoppedRunRemovesTheWritesUnderWayAndKeepsTheOldFiles) {
  testing::TempFolder dir;
  ASSERT_TRUE(write_file_atomic(dir / "film.mp4", "old film"));
  ASSERT_TRUE(write_file_atomic(dir / "pack.korvel", "old pack"));
  const auto entries = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
    return n;
  };
  {
    PendingFile film(dir / "film.mp4", ".mp4");
    PendingFile pack(dir / "pack.korvel");
    EXPECT_EQ(film.temporary().parent_path(), dir.path());
    EXPECT_EQ(film.temporary().extension(), ".mp4");  // an encoder that goes by the ending still finds it
    ASSERT_TRUE(write_file_atomic(film.temporary(), "half a fi"));
    ASSERT_TRUE(write_file_atomic(pack.temporary(), "whole new pack"));
    ASSERT_TRUE(pack.commit());
    note_pending(dir / "film.silent.mp4");
    ASSERT_TRUE(write_file_atomic(dir / "film.silent.mp4", "frames"));
    EXPECT_EQ(entries(), 4u);
    remove_pending_temporaries();  // what a stop does
    EXPECT_EQ(entries(), 2u);
  }
  EXPECT_EQ(*read_file(dir / "film.mp4"), "old film");
  EXPECT_EQ(*read_file(dir / "pack.korvel"), "whole new pack");
  EXPECT_EQ(entries(), 2u);
}

TEST(Files, AppendAddsToTheEndAndMakesTheFileWhenItIsNotThere) {
  testing::TempFolder dir;
  ASSERT_TRUE(append_file(dir / "summary.md", "one\n"));
  ASSERT_TRUE(append_file(dir / "summary.md", "two\n"));
  EXPECT_EQ(*read_file(dir / "summary.md"), "one\ntwo\n");
  const auto failed = append_file(dir / "missing" / "summary.md", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), (dir / "missing" / "summary.md").string() + ": No such file or directory");
}

}  // namespace
}  // namespace korvel
