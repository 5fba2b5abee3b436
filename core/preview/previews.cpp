#include "core/preview/previews.h"

#include "core/process/daemon_registry.h"
#include "core/process/exiftool.h"
#include "core/base/file_io.h"
#include "core/base/format.h"
#include "core/process/process.h"
#include "core/card/scanner.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

std::optional<long long> parse_integer(std::string_view text) {
  text = trimmed(text);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The "Orientation" member as a code from 1 up; 1 when it is missing, zero,
// empty or not a whole number.
int orientation_of(const nlohmann::ordered_json& map) {
  const auto it = map.find("Orientation");
  if (it == map.end()) return 1;
  std::optional<long long> value;
  if (it->is_number_integer()) {
    value = it->get<long long>();
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    if (std::trunc(d) == d && std::abs(d) < 1e9) value = static_cast<long long>(d);
  } else if (it->is_string()) {
    value = parse_integer(it->get_ref<const std::string&>());
  }
  return value && *value >= 1 && *value <= 1'000'000 ? static_cast<int>(*value) : 1;
}

// "-JpgFromRaw" for "JpgFromRaw".
std::string tag_option(std::string_view tag) {
  std::string option = "-";
  option += tag;
  return option;
}

// The N of exiftool's "(Binary data N bytes, use -b option to extract)", the
// way it lists a binary value it was not asked to print.
std::optional<std::size_t> binary_data_size(std::string_view value) {
  static constexpr std::string_view PREFIX = "(Binary data ";
  if (!value.starts_with(PREFIX)) return std::nullopt;
  value.remove_prefix(PREFIX.size());
  const std::size_t digits = value.find(' ');
  if (digits == std::string_view::npos || !value.substr(digits).starts_with(" bytes")) return std::nullopt;
  const auto count = parse_integer(value.substr(0, digits));
  if (!count || *count < 0) return std::nullopt;
  return static_cast<std::size_t>(*count);
}

}  // namespace

PreviewListing preview_listing(const nlohmann::ordered_json& map) {
  PreviewListing listing{{}, orientation_of(map)};
  for (const std::string_view tag : PREVIEW_TAGS) {
    const auto it = map.find(tag);
    if (it == map.end() || !it->is_string()) continue;
    if (const auto size = binary_data_size(it->get_ref<const std::string&>()))
      listing.binaries.emplace_back(tag, *size);
  }
  return listing;
}

bool is_jpeg_photo_file(const fs::path& path) {
  const std::string ext = photo_extension(path.filename().string());
  return ext == ".jpg" || ext == ".jpeg";
}

bool looks_like_jpeg(std::string_view bytes) { return bytes.starts_with(JPEG_START); }

std::optional<std::string> jpeg_photo_bytes(const fs::path& path) {
  auto bytes = read_binary_file(path);
  if (bytes && !looks_like_jpeg(*bytes)) return std::nullopt;
  return bytes;
}

DaemonPreview extract_via_daemon(ExifToolDaemon& daemon, const fs::path& raw_path, const fs::path& scratch) {
  if (is_jpeg_photo_file(raw_path)) {
    auto bytes = jpeg_photo_bytes(raw_path);
    if (!bytes) return {std::nullopt, 1};
    return {std::move(bytes), 0};
  }
  // The values travel as raw bytes in a file: as Base64 inside JSON they
  // would cost exiftool several times the work, and through the pipe they
  // take longer than through the page cache. So one exchange tells which
  // tags hold data, how much, and the orientation; then each in turn is
  // asked for its exact bytes, until one holds a JPEG.
  std::vector<std::string> listing{"-fast2", "-n"};
  for (const std::string_view tag : PREVIEW_TAGS) listing.push_back(tag_option(tag));
  listing.push_back("-Orientation");
  const PreviewListing listed = preview_listing(daemon.run_json(listing, raw_path));
  for (const auto& [tag, size] : listed.binaries) {
    auto bytes = daemon.run_binary({"-b", "-fast2", tag_option(tag)}, raw_path, size, scratch);
    if (bytes && looks_like_jpeg(*bytes)) return {std::move(bytes), listed.orientation};
  }
  return {std::nullopt, 1};
}

std::optional<std::string> extract_preview_bytes(const std::optional<fs::path>& exiftool, const fs::path& raw_path,
                                                 std::stop_token stop) {
  // A JPEG photo is its own preview, with or without exiftool.
  if (is_jpeg_photo_file(raw_path)) return jpeg_photo_bytes(raw_path);
  if (!exiftool) return std::nullopt;
  for (const std::string_view tag : PREVIEW_TAGS) {
    if (exit_has_begun()) return std::nullopt;
    // Anything but a JPEG of a sane size is refused as it comes, not read whole.
    auto run = run_process({exiftool->string(), "-b", tag_option(tag), "-fast2", exiftool_file_arg(raw_path)}, {},
                           ONE_SHOT_PREVIEW_TIMEOUT, StderrMode::capture, stop, {EXIFTOOL_VALUE_MAX, JPEG_START});
    if (run.outcome == RunOutcome::stopped) return std::nullopt;
    if (run.finished() && looks_like_jpeg(run.out)) return std::move(run.out);
  }
  return std::nullopt;
}

int get_orientation(const std::optional<fs::path>& exiftool, const fs::path& raw_path, std::stop_token stop) {
  if (!exiftool || exit_has_begun()) return 1;
  const auto run = run_process({exiftool->string(), "-fast2", "-n", "-s3", "-Orientation", exiftool_file_arg(raw_path)},
                               {}, ORIENTATION_TIMEOUT, StderrMode::capture, stop, {EXIFTOOL_TEXT_MAX, {}});
  if (!run.finished()) return 1;
  const auto value = parse_integer(run.out);
  return value && *value >= 0 && *value <= 1'000'000 ? static_cast<int>(*value) : 1;
}

}  // namespace quenlix
