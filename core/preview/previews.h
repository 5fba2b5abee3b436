#pragma once
// Embedded JPEG previews and orientation codes taken out of photo files
// through exiftool: a persistent process per worker, or one-shot runs.

#include "core/process/exiftool_daemon.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlix {

// The tags that may hold an embedded JPEG, in the order they are tried.
inline constexpr std::array<std::string_view, 3> PREVIEW_TAGS = {"JpgFromRaw", "PreviewImage", "ThumbnailImage"};

inline constexpr std::chrono::seconds ONE_SHOT_PREVIEW_TIMEOUT{30};
inline constexpr std::chrono::seconds ORIENTATION_TIMEOUT{15};

// A preview from the persistent road: the JPEG (or nothing) and its
// orientation code, 0 when the JPEG is the photo file itself.
struct DaemonPreview {
  std::optional<std::string> jpeg;
  int orientation = 1;
};

// What the listing exchange tells of a raw photo: the tags of PREVIEW_TAGS
// whose value exiftool lists as "(Binary data N bytes…)", in that order,
// each with its N, and the photo's orientation code (1 when the map has
// none, or none that is a whole number from 1 up).
struct PreviewListing {
  std::vector<std::pair<std::string_view, std::size_t>> binaries;
  int orientation = 1;
};

// The listing in the map of one "-json" answer.
PreviewListing preview_listing(const nlohmann::ordered_json& map);

// Whether the file name ends in ".jpg" or ".jpeg", in any case.
bool is_jpeg_photo_file(const std::filesystem::path& path);

// How every JPEG begins.
inline constexpr std::string_view JPEG_START = "\xFF\xD8\xFF";

// Whether the bytes begin JPEG_START.
bool looks_like_jpeg(std::string_view bytes);

// A JPEG photo file's own bytes, when they are a JPEG: a file that is not
// gives no preview, so a RAW+JPEG pair can fall back to its raw's.
std::optional<std::string> jpeg_photo_bytes(const std::filesystem::path& path);

// The preview of one photo through `daemon`: a JPEG photo file's own bytes
// (orientation 0; none when they are not a JPEG), else the first tag of PREVIEW_TAGS that holds a JPEG,
// with the photo's orientation (1 when it has none). `scratch` is an empty
// folder of the caller's alone, where exiftool leaves each value for a
// moment (ExifToolDaemon::run_binary). DaemonFailure passes through.
DaemonPreview extract_via_daemon(ExifToolDaemon& daemon, const std::filesystem::path& raw_path,
                                 const std::filesystem::path& scratch);

// The preview through one-shot runs of the program `exiftool` (30 s each);
// nothing without a program, even for a JPEG photo file.
// A stop request ends the run in hand and gives nothing.
std::optional<std::string> extract_preview_bytes(const std::optional<std::filesystem::path>& exiftool,
                                                 const std::filesystem::path& raw_path, std::stop_token stop = {});

// The photo's orientation code through one run of the program `exiftool`
// (15 s); 1 without a program or when it cannot be told.
// A stop request ends the run and gives 1.
int get_orientation(const std::optional<std::filesystem::path>& exiftool, const std::filesystem::path& raw_path,
                    std::stop_token stop = {});

}  // namespace quenlix
