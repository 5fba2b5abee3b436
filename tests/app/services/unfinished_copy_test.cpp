// The mark a copy run keeps beside config.json while it runs.

#include "app/services/unfinished_copy.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;

TEST(CopyMark, IsWrittenWhenTheRunStartsAndRemovedWhenItEnds) {
  TempDir dir;
  const fs::path file = unfinished_copy_file_for(dir / "config.json");
  EXPECT_EQ(file, dir / "copia_en_curso.json");
  EXPECT_FALSE(read_unfinished_copy(file).has_value());
  {
    // The inner block ends the mark's life before the last check, so the file must be gone after
    // both ended() and the destructor.
    CopyMark mark(file, 240);
    const auto started = read_unfinished_copy(file);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->hechas, 0);
    EXPECT_EQ(started->total, 240);
    // Stopping short of 240 is deliberate: ended() removes the file whatever count was last
    // reported.
    mark.handled(195);
    mark.ended();
  }
  EXPECT_FALSE(fs::exists(file));
}

TEST(CopyMark, ARunStoppedByTheExitLeavesWhereItStopped) {
  TempDir dir;
  const fs::path file = unfinished_copy_file_for(dir / "config.json");
  CopyMark mark(file, 240);
  mark.handled(195);
  mark.left_unfinished();
  // The mark is still alive here, so the file is read as left_unfinished() leaves it, with the 195
  // reported before.
  const auto left = read_unfinished_copy(file);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(unfinished_copy_warning(*left),
            QStringLiteral("⚠ La última copia no terminó (195 de 240): volvé a correrla; lo copiado está bien."));
}

TEST(CopyMark, AFileThatIsNoMarkIsNoUnfinishedRun) {
  TempDir dir;
  const fs::path file = dir / "copia_en_curso.json";
  // Beyond broken JSON and missing or mistyped fields, counts that cannot be true are refused as
  // well: 5 handled of 3, or -1 of 3.
  for (const char* text : {"", "no json", "[1, 2]", R"({"hechas": 1})", R"({"hechas": "1", "total": 2})",
                           R"({"hechas": 5, "total": 3})", R"({"hechas": -1, "total": 3})"}) {
    SCOPED_TRACE(text);
    write_file(file, text);
    EXPECT_FALSE(read_unfinished_copy(file).has_value());
  }
}

}  // namespace
}  // namespace quenlix::test
