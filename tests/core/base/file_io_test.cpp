// Reading a whole file: only a regular file is read, a FIFO or a device
// under its name is refused without waiting for a writer, and no file
// larger than the bound asked for is read.

#include "core/base/file_io.h"

#include "tests/support/fifo.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

TEST(ReadBinaryFile, RefusesAFifoAtOnceInsteadOfWaitingForAWriter) {
  test::TempDir dir;
  std::optional<std::string> read = "not read";
  EXPECT_TRUE(test::returns_without_a_writer(dir / "seleccion.json",
                                             [&] { read = read_binary_file(dir / "seleccion.json"); }));
  EXPECT_EQ(read, std::nullopt);
  EXPECT_EQ(read_binary_file("/dev/null"), std::nullopt) << "a device is not a file either";
}

TEST(ReadBinaryFile, ReadsUpToTheBoundAndRefusesAnyFileLarger) {
  test::TempDir dir;
  test::write_file(dir / "config.json", std::string(1000, 'x'));
  EXPECT_EQ(read_binary_file(dir / "config.json", 1000), std::string(1000, 'x'));
  EXPECT_EQ(read_binary_file(dir / "config.json", 999), std::nullopt);
  EXPECT_EQ(read_binary_file(dir / "config.json", 0), std::nullopt);
  test::write_file(dir / "empty", "");
  EXPECT_EQ(read_binary_file(dir / "empty", 0), std::string());
}

}  // namespace
}  // namespace quenlix
