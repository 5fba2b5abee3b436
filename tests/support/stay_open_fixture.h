#pragma once
// A test fixture around one stay-open fake exiftool (fake_stay_open.h) that
// can hand out a small test JPEG, for the daemon, exit-registry and preview
// tests.

#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_jpegs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quenlix::test {

class StayOpenTest : public ::testing::Test {
 protected:
  // Makes the fake: `respond` runs at each "-execute", `one_shot` for a
  // one-shot run, `at_end` at end of input (stay_open_script). They may use
  // $JPEG_B64, the test JPEG as Base64, and $JPEG_SIZE, its size;
  // "$here/jpeg.bin" holds its bytes.
  void install(std::string_view respond, std::string_view one_shot = ":", std::string_view at_end = ":") {
    fake = std::make_unique<FakeExiftool>("JPEG_B64=$(cat \"$(dirname \"$0\")/jpeg.b64\")\nJPEG_SIZE=" +
                                          std::to_string(jpeg.size()) + "\n" +
                                          stay_open_script(respond, one_shot, at_end));
    write_file(fake->dir() / "jpeg.b64", base64_of(jpeg));
    write_file(fake->dir() / "jpeg.bin", jpeg);
  }
  std::filesystem::path log(const char* name) const { return fake->dir() / name; }
  std::size_t exchanges() const { return count_lines(log("requests.log"), "-execute"); }
  // The test JPEG under `tag` in the listing, and as the value asked for.
  static std::string jpeg_under(std::string_view tag, std::string_view more_members = "") {
    return answering_values(binary_member(tag, "$JPEG_SIZE") + std::string(more_members),
                            R"(cat "$here/jpeg.bin" > "$wdir/value.bin")");
  }

  const std::string jpeg = marked_jpeg(64, 48);
  TempDir photos;
  const std::filesystem::path raw = photos / "IMG_0001.CR2";
  std::unique_ptr<FakeExiftool> fake;
};

}  // namespace quenlix::test
