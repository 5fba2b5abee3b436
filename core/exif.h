#pragma once
// EXIF capture dates in batches, and one photo's camera data, through exiftool.

#include "core/scanner.h"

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

inline constexpr std::chrono::seconds EXIF_BATCH_TIMEOUT{600};
inline constexpr std::chrono::seconds PHOTO_INFO_TIMEOUT{30};

// The files dated by EXIF capture time through the program `exiftool`, each
// falling back to its file time; sorted by date (stable). Files whose status
// cannot be read are left out. `progress_cb` gets "EXIF {done}/{total}…"
// after every batch of `chunk_size` files, each batch one exiftool run killed
// after `timeout`. Without a program (or files) this is scan_fast(files) and
// `progress_cb` is never called.
std::vector<PhotoFile> scan_exif(const std::optional<std::filesystem::path>& exiftool,
                                 const std::vector<std::filesystem::path>& files,
                                 const ProgressText& progress_cb = {}, std::size_t chunk_size = 400,
                                 std::chrono::seconds timeout = EXIF_BATCH_TIMEOUT);

// One batch through the program `et`: path text → capture date. Files with
// no usable date are absent; a failed run gives an empty map. The batch's
// argument file is made in `temp_root` (empty: the system's temporary
// folder) and removed again.
std::map<std::string, DateTime> _read_exif_dates(const std::filesystem::path& et,
                                                 const std::vector<std::filesystem::path>& files,
                                                 std::chrono::seconds timeout = EXIF_BATCH_TIMEOUT,
                                                 const std::filesystem::path& temp_root = {});

// "YYYY:MM:DD HH:MM:SS" or "YYYY:MM:DD HH:MM" (first 19 characters, trimmed)
// as the camera's wall-clock time; nullopt for anything else or an invalid date.
std::optional<DateTime> _parse_exif_date(std::string_view raw);

// Tag name → value exactly as exiftool printed it (texts stay texts, numbers
// keep their spelling). Empty when nothing could be read.
using PhotoInfo = nlohmann::ordered_json;

// The tags of the photo info query, in the order exiftool is asked for them:
// the first six converted for display, the rest numeric ("#"). A stay-open
// exiftool asked with these (and "-json") answers the same map.
inline constexpr std::array<const char*, 15> PHOTO_INFO_TAGS = {
    "-Model", "-LensID", "-LensModel", "-ExposureTime", "-FNumber", "-ISO",
    "-FocalLength#", "-Orientation#", "-ValidAFPoints#",
    "-AFAreaXPositions#", "-AFAreaYPositions#", "-AFAreaWidths#", "-AFAreaHeights#",
    "-AFImageWidth#", "-AFImageHeight#"};

// The photo info of `path` through one run of the program `exiftool`, killed
// after `timeout` or as soon as `stop` is requested; empty without a
// program and after a stop.
PhotoInfo read_photo_info(const std::optional<std::filesystem::path>& exiftool, const std::filesystem::path& path,
                          std::chrono::seconds timeout = PHOTO_INFO_TIMEOUT, std::stop_token stop = {});

}  // namespace quenlix
