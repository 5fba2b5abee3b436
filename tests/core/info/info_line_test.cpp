/*
 * Checks the one-line summary that info_line_text builds from a photo's info. Table rows are
 * parsed from JSON text, so numbers and nulls reach the function as they would from exiftool, and
 * the result is compared as a whole. The last test does the same for two sample photos read by an
 * installed exiftool.
 */
#include "core/info/info_line.h"

#include "tests/support/fake_exiftool.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;

struct LineCase {
  const char* what;
  const char* json;  // as exiftool would print it
  const char* want;
};

// Parts that are missing, null, an empty text or the number 0 vanish together with their
// separator, while the text "0" stays. A LensID is cut at the first " or " and trimmed, so one
// that begins with the separator leaves nothing. Focal lengths are cut to six significant digits,
// 123.4567 to 123.457, whereas the aperture and ISO keep a trailing .0.
const LineCase LINE_CASES[] = {
    {"every part, in order",
     R"({"SourceFile": "a.jpg", "FocalLength": 50.0, "ISO": 800, "FNumber": 2.8, "ExposureTime": "1/250",
         "LensModel": "L", "Model": "M"})",
     "M  ·  L  ·  1/250 s  ·  f/2.8  ·  ISO 800  ·  50 mm"},
    {"an empty LensModel leaves the first candidate of LensID",
     R"({"LensID": " Canon EF 50mm f/1.8 II or Sigma 50mm f/2.8 EX Macro", "LensModel": ""})",
     "Canon EF 50mm f/1.8 II"},
    {"LensModel before LensID", R"({"LensID": "Canon EF 16-35mm", "LensModel": "EF16-35mm "})", "EF16-35mm"},
    {"a lens that is only a separator", R"({"LensID": " or Sigma", "ISO": 100})", "ISO 100"},
    {"ISO alone", R"({"ISO": 100})", "ISO 100"},
    {"numbers keep their spelling", R"({"FNumber": 8.0, "ExposureTime": 4, "ISO": 100.0})",
     "4 s  ·  f/8.0  ·  ISO 100.0"},
    {"a whole focal length loses its point", R"({"FocalLength": 50.0})", "50 mm"},
    {"a focal length keeps six digits", R"({"FocalLength": 123.4567})", "123.457 mm"},
    {"a focal length written as text", R"({"FocalLength": "approx. 50"})", "approx. 50 mm"},
    {"zeros and empty texts are left out",
     R"({"Model": "", "LensID": "", "ExposureTime": 0, "FNumber": 0.0, "ISO": null, "FocalLength": 0})", ""},
    {"the text 0 is a value", R"({"Model": "0"})", "0"},
    {"texts are shown as they are", R"({"Model": "Cámara «X»"})", "Cámara «X»"},
    {"nothing known", R"({})", ""},
};

TEST(InfoLineText, BuildsTheLineFromWhatThePhotoHas) {
  for (const auto& c : LINE_CASES) EXPECT_EQ(info_line_text(PhotoInfo::parse(c.json)), c.want) << c.what;
}

TEST(InfoLineText, ALineFromRealCameras) {
  const fs::path samples = test::fixtures_dir() / "camera-samples";
  REQUIRE_FIXTURE(samples / "Canon1DmkIII.jpg");
  REQUIRE_FIXTURE(samples / "Canon.jpg");
  const auto exiftool = test::installed_exiftool();
  if (!exiftool) GTEST_SKIP() << "exiftool is not installed";
  // The comparison is exact, so a different wording from exiftool, such as another lens name, also
  // fails here.
  EXPECT_EQ(info_line_text(read_photo_info(exiftool, samples / "Canon1DmkIII.jpg")),
            "Canon EOS-1D Mark III  ·  EF16-35mm f/2.8L II USM  ·  1/125 s  ·  f/5.6  ·  ISO 3200  ·  35 mm");
  EXPECT_EQ(info_line_text(read_photo_info(exiftool, samples / "Canon.jpg")),
            "Canon EOS DIGITAL REBEL  ·  Unknown 18-55mm  ·  4 s  ·  f/14.0  ·  ISO 100  ·  34 mm");
}

}  // namespace
}  // namespace quenlix
