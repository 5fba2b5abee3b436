#pragma once
// The quenlix-exif helper program (exif_helper/), which reads EXIF dates
// with Exiv2 much faster than exiftool does: where it is, and one batch of
// dates through it. What it cannot read is left for exiftool.

#include "core/base/datetime.h"
#include "core/card/exif.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

inline constexpr std::string_view EXIF_HELPER_NAME = "quenlix-exif";
// How long the helper may take over one file before it counts as hung.
inline constexpr std::chrono::seconds EXIF_HELPER_FILE_TIMEOUT{10};

// Where the helper is, asked again each time a dating starts.
using ExifHelperLocator = std::function<std::optional<std::filesystem::path>()>;

// The helper beside the program in `program_folder` (its bin folder once
// installed, the bundle's MacOS folder, app/ of a build folder) when that is
// an executable file, else the first executable one in the folders of
// `search_path` (":"-separated; by default the PATH of the environment),
// else nothing.
std::optional<std::filesystem::path> exif_helper_path(const std::filesystem::path& program_folder,
                                                      std::optional<std::string_view> search_path = std::nullopt);

// What the helper made of one batch.
struct HelperDates {
  std::map<std::string, DateTime> dates;        // path text → capture date, of the files it read
  std::vector<std::filesystem::path> unread;    // the files left for exiftool, in batch order
};

namespace detail {

// One batch through the helper program `helper`. The files it read are
// dated as exiftool dates them (one without a date is in neither member).
// Left for exiftool: the files it reports unread, and, when it cannot
// start, dies, takes longer than `file_timeout` over one file or answers
// what is not an answer, that file and all the rest (the debug log names
// the file). A stop request kills it; what it had not answered is left.
HelperDates read_helper_dates(const std::filesystem::path& helper, const std::vector<std::filesystem::path>& files,
                              std::chrono::milliseconds file_timeout = EXIF_HELPER_FILE_TIMEOUT,
                              std::stop_token stop = {});

// One answer of the helper.
struct HelperAnswer {
  bool read = false;  // false: "unread", for exiftool
  DateTags tags;      // an empty field is a tag the file does not hold
};

// The helper's answer line `line` (its line feed included) about the file
// it was given as `arg`; nothing when the line is not a whole answer about
// that file.
std::optional<HelperAnswer> parse_helper_answer(std::string_view line, std::string_view arg);

}  // namespace detail
}  // namespace quenlix
