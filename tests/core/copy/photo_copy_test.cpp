/*
 * Checks how one photo is copied to several targets through temporary files. Targets are added
 * first, one write then fills all of them, and make_durable checks and settles each target by the
 * index add_target returned. The tests never publish a file, so whatever was written goes away
 * with the PhotoCopy.
 */
#include "core/copy/photo_copy.h"

#include "core/copy/copier.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

class PhotoCopyTest : public ::testing::Test {
 protected:
  TempDir card, one, two;
  CopyBuffer buffer;
};

// Both targets come from the same bytes, read once; each is checked on its
// own, so damage on one disk fails that copy alone.
TEST_F(PhotoCopyTest, OneReadTwoCopiesEachCheckedOnItsOwn) {
  // The photo is 1000 bytes longer than COPY_BUFFER, so a copy that ended after that many bytes
  // would be noticed. The single 'q' keeps the content from being uniform.
  std::string bytes(COPY_BUFFER + 1000, 'p');
  bytes[COPY_BUFFER / 2] = 'q';
  write_file(card / "IMG.CR3", bytes);
  PhotoCopy copy(card / "IMG.CR3", std::nullopt, /*verify=*/true);
  const std::size_t first = copy.add_target(one / "IMG.CR3");
  const std::size_t second = copy.add_target(two / "IMG.CR3");
  copy.write(buffer, {});
  EXPECT_EQ(copy.failure(first), nullptr);
  EXPECT_EQ(copy.failure(second), nullptr);
  EXPECT_TRUE(read_file(copy.temp(first).path()) == bytes);
  EXPECT_TRUE(read_file(copy.temp(second).path()) == bytes);

  // Overwriting one byte at offset 10 leaves the size as it was, so only a comparison of content
  // can find the damage.
  const int fd = ::open(copy.temp(second).path().c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, "x", 1, 10), 1);
  ::close(fd);
  EXPECT_NO_THROW(copy.make_durable(first, buffer, {}));
  EXPECT_THROW(copy.make_durable(second, buffer, {}), CopyContentMismatch);
}

TEST_F(PhotoCopyTest, ACopyOfAnotherSizeThanExpectedIsRefused) {
  write_file(card / "IMG.CR3", "grew after it was scanned");
  // The file holds 25 bytes against the 8 expected. With verify off, the refusal must come from
  // the size alone.
  PhotoCopy copy(card / "IMG.CR3", 8, /*verify=*/false);
  const std::size_t target = copy.add_target(one / "IMG.CR3");
  // The wrong size does not throw here; the error belongs to make_durable below.
  copy.write(buffer, {});
  try {
    copy.make_durable(target, buffer, {});
    ADD_FAILURE() << "no error";
  } catch (const CopySizeMismatch& e) {
    EXPECT_STREQ(e.what(), "tamaño no coincide tras copiar: IMG.CR3");
  }
}

TEST_F(PhotoCopyTest, UnpublishedTemporaryFilesGoWithTheCopy) {
  write_file(card / "IMG.CR3", "raw");
  {
    PhotoCopy copy(card / "IMG.CR3", std::nullopt, /*verify=*/false);
    copy.add_target(one / "IMG.CR3");
    copy.add_target(two / "IMG.CR3");
    copy.write(buffer, {});
    // Shows that the temporary files really were in the destination folder, without which the
    // emptiness checks after the scope would prove nothing.
    EXPECT_FALSE(fs::is_empty(one.path()));
  }
  EXPECT_TRUE(fs::is_empty(one.path()));
  EXPECT_TRUE(fs::is_empty(two.path()));
}

}  // namespace
}  // namespace quenlix
