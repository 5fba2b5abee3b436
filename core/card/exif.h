#pragma once
// EXIF capture dates in batches, through the quenlix-exif helper and
// exiftool, and one photo's camera data through exiftool.

#include "core/card/scanner.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

using ProgressText = std::function<void(const std::string&)>;

inline constexpr std::size_t EXIF_BATCH_FILES = 400;
inline constexpr std::chrono::seconds EXIF_BATCH_TIMEOUT{600};
inline constexpr std::chrono::seconds PHOTO_INFO_TIMEOUT{30};

// How many exiftool runs scan_exif keeps going at once by default: one per
// core the machine has, at least one.
unsigned exif_workers();

// The files dated by EXIF capture time, each falling back to its file time;
// in the order they were shot (shot_before: by date, to the fraction of a
// second where the camera wrote one, equal dates by file name). Files whose
// status cannot be read are left out. The files go, in order, in batches
// of at most `chunk_size`, up to `workers` batches at a time: to the helper program `helper` first
// (core/card/exif_helper.h), then what it could not read to the program
// `exiftool` in batches of their own, one run each, killed after `timeout`;
// without a helper, everything goes to exiftool. Files that need more than
// one batch are shared out in batches of equal size (give or take one), as
// many as fill whole rounds of runs: 2,000 files on two workers make six
// runs of about 333.
// The result is the same whatever the number of workers.
// `progress_cb` gets "EXIF {done}/{total}…" after every batch that settled
// files, done counting the files settled so far (one the helper leaves
// counts when exiftool's batch ends), so it rises with each call and ends at
// the total. It is called on the calling thread, one call at a time,
// and may throw: the batches in hand are then killed before the exception
// leaves. A stop request through `stop` kills the batches in hand and starts
// no others; the files not dated by then fall back to their file time.
// `before_exiftool` is called once, on the calling thread, before the first
// exiftool batch starts (after the helper's pass), and not at all when
// exiftool has nothing to date: a caller can hold back exiftool's costly
// runs without holding back the helper's quick ones.
// Without either program (or files) this is scan_fast(files) and
// `progress_cb` is never called.
std::vector<PhotoFile> scan_exif(const std::optional<std::filesystem::path>& exiftool,
                                 const std::vector<std::filesystem::path>& files,
                                 const ProgressText& progress_cb = {}, std::size_t chunk_size = EXIF_BATCH_FILES,
                                 std::chrono::seconds timeout = EXIF_BATCH_TIMEOUT, std::stop_token stop = {},
                                 unsigned workers = exif_workers(),
                                 const std::optional<std::filesystem::path>& helper = std::nullopt,
                                 const std::function<void()>& before_exiftool = {});

namespace detail {
// One batch through the program `et`: path text → capture date. Files with
// no usable date are absent; a failed run gives an empty map. The batch's
// argument file is made in `temp_root` (empty: the system's temporary
// folder) and removed again. A stop request through `stop` kills the run,
// which then gives an empty map.
std::map<std::string, DateTime> read_exif_dates(const std::filesystem::path& et,
                                                const std::vector<std::filesystem::path>& files,
                                                std::chrono::seconds timeout = EXIF_BATCH_TIMEOUT,
                                                const std::filesystem::path& temp_root = {},
                                                std::stop_token stop = {});

// The dates in exiftool's "-json" answer to a batch: path text (the
// "SourceFile" member, empty when it has none) → capture date, as
// capture_date() takes it from the object's date tags. Objects without a
// date that parses are left out; an answer that is not a JSON array gives an
// empty map.
std::map<std::string, DateTime> exif_dates_from_json(std::string_view out);

// "YYYY:MM:DD HH:MM:SS" or "YYYY:MM:DD HH:MM" (first 19 characters, trimmed)
// as the camera's wall-clock time; nullopt for anything else or an invalid
// date. With seconds, a fraction written right after them (".50") is kept to
// the microsecond, else the one `subsec` gives (a SubSec tag's digits: "50"
// is half a second); a zone after them is ignored.
std::optional<DateTime> parse_exif_date(std::string_view raw, std::string_view subsec = {});

// The date tags of one file as exiftool names them, each as text, absent
// when the file does not hold it.
struct DateTags {
  std::optional<std::string> original;         // DateTimeOriginal
  std::optional<std::string> original_subsec;  // SubSecTimeOriginal
  std::optional<std::string> create;           // CreateDate
  std::optional<std::string> create_subsec;    // SubSecTimeDigitized
};

// The capture date the tags give: DateTimeOriginal when it is there and not
// empty, else CreateDate, each with its own SubSec tag. A DateTimeOriginal
// that does not parse gives nothing, even when CreateDate would.
std::optional<DateTime> capture_date(const DateTags& tags);
}  // namespace detail

// Tag name → value exactly as exiftool printed it (texts stay texts, numbers
// keep their spelling). Empty when nothing could be read.
using PhotoInfo = nlohmann::ordered_json;

// The tags of the photo info query, in the order exiftool is asked for them:
// the camera line's six converted for display, the autofocus areas numeric
// ("#"), then what says which point focused, by make (core/info/focus_points.h).
// A stay-open exiftool asked with these (and "-json") answers the same map.
inline constexpr std::array<const char*, 28> PHOTO_INFO_TAGS = {
    "-Model", "-LensID", "-LensModel", "-ExposureTime", "-FNumber", "-ISO",
    "-FocalLength#", "-Orientation#", "-ValidAFPoints#",
    "-AFAreaXPositions#", "-AFAreaYPositions#", "-AFAreaWidths#", "-AFAreaHeights#",
    "-AFImageWidth#", "-AFImageHeight#",
    "-Make",
    // Canon: point numbers into the area lists ("0,3"), and one area size for
    // every point on older bodies; Nikon: named points ("Center").
    "-AFPointsInFocus", "-AFPointsSelected", "-AFAreaWidth#", "-AFAreaHeight#",
    // Nikon: one area's centre in AFImageWidth × AFImageHeight.
    "-AFAreaXPosition#", "-AFAreaYPosition#",
    // Panasonic: fractions of the frame; Sony: frame width, height, x, y.
    "-AFPointPosition#", "-FocusLocation#",
    // Fujifilm: a pixel of the ExifImageWidth × ExifImageHeight image.
    "-FocusPixel#", "-ExifImageWidth#", "-ExifImageHeight#",
    // Olympus and OM: two corners as fractions of the frame.
    "-AFPointSelected#"};

// The photo info of `path` through one run of the program `exiftool`, killed
// after `timeout` or as soon as `stop` is requested; empty without a
// program and after a stop.
PhotoInfo read_photo_info(const std::optional<std::filesystem::path>& exiftool, const std::filesystem::path& path,
                          std::chrono::seconds timeout = PHOTO_INFO_TIMEOUT, std::stop_token stop = {});

}  // namespace quenlix
