/*
 * Finds an exiftool to run and converts the text sent to it and read back, without starting it.
 * Argument lines go out unchanged unless needs_cstr() asks for the escaped form. Both JSON readers
 * go through parsed_array(), so unusable output ends as an empty array or object, not a parse
 * exception.
 */
#include "core/process/exiftool.h"

#include "core/base/file_io.h"
#include "core/base/format.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

bool needs_cstr(std::string_view arg) {
  if (arg.empty()) return true;  // a blank line is skipped, not read as an empty argument
  if (arg.front() == '#' || arg.front() == ' ') return true;
  // Unsigned, because a signed char makes UTF-8 bytes from 0x80 up negative, and `c < 0x20` would
  // then match every accented name.
  for (unsigned char c : arg)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

using Json = nlohmann::ordered_json;

Json parsed_array(std::string_view out) {
  if (trimmed(out).empty()) return Json::array();
  // With exceptions off, a syntax error gives a discarded value, which is not an array, so the one
  // test below covers it too.
  auto parsed = Json::parse(out.begin(), out.end(), nullptr, /*allow_exceptions=*/false);
  return parsed.is_array() ? std::move(parsed) : Json::array();
}

Json first_object(Json objects) {
  if (!objects.empty() && objects.front().is_object()) return std::move(objects.front());
  return Json::object();
}

}  // namespace

std::optional<fs::path> exiftool_path(const fs::path& base, std::optional<std::string_view> search_path,
                                      std::string_view fallback_path) {
  const fs::path vendored = base / "vendor" / "exiftool" / "exiftool";
  if (is_plain_file(vendored)) {
    // When the file is not executable and chmod fails as well, the search moves on to the folder
    // lists.
    if (::access(vendored.c_str(), X_OK) == 0 || ::chmod(vendored.c_str(), 0755) == 0) return vendored;
  }
  if (!search_path)
    if (const char* env = std::getenv("PATH")) search_path = env;
  if (search_path)
    if (auto found = find_program("exiftool", *search_path)) return found;
  if (fallback_path.empty()) return std::nullopt;
  return find_program("exiftool", fallback_path);
}

std::string exiftool_install_command(bool macos, std::string_view os_release) {
  if (macos) return "brew install exiftool";
  // The words of the ID and ID_LIKE lines ("ubuntu", "debian"), quotes
  // dropped, each between spaces.
  std::string ids = " ";
  std::istringstream lines{std::string(os_release)};
  for (std::string line; std::getline(lines, line);)
    for (std::string_view key : {"ID=", "ID_LIKE="})
      if (line.starts_with(key)) ids += line.substr(key.size()) + ' ';
  std::replace_if(ids.begin(), ids.end(), [](char c) { return c == '"' || c == '\''; }, ' ');
  static constexpr std::pair<std::string_view, std::string_view> BY_SYSTEM[] = {
      {"debian", "sudo apt install libimage-exiftool-perl"},
      {"ubuntu", "sudo apt install libimage-exiftool-perl"},
      {"fedora", "sudo dnf install perl-Image-ExifTool"},
      {"rhel", "sudo dnf install perl-Image-ExifTool"},
      {"arch", "sudo pacman -S perl-image-exiftool"},
      {"suse", "sudo zypper install exiftool"},
  };
  // The spaces make this a whole-word match: `ID=archarm` gives " archarm ", which does not
  // contain " arch ". When several words match, the table's order decides, not the file's.
  for (const auto& [id, command] : BY_SYSTEM)
    if (ids.find(' ' + std::string(id) + ' ') != std::string::npos) return std::string(command);
  return {};
}

std::optional<std::string> exiftool_arg_line(std::string_view arg) {
  if (!needs_cstr(arg)) return std::string(arg);
  // For example `#1.jpg` becomes `#[CSTR]#1.jpg`. Backslashes are doubled only in this form; a
  // plain `a\b` has already been returned as it is.
  std::string line = "#[CSTR]";
  for (char c : arg) {
    switch (c) {
      case '$':
      case '@':
        return std::nullopt;
      case '\\': line += "\\\\"; break;
      case '"': line += "\\\""; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      case '\a': line += "\\a"; break;
      case '\b': line += "\\b"; break;
      case '\f': line += "\\f"; break;
      default: line += c;  // other control bytes pass through: only line breaks end a line
    }
  }
  return line;
}

nlohmann::ordered_json parse_exiftool_json(std::string_view out) { return parsed_array(out); }

nlohmann::ordered_json first_exiftool_object(std::string_view out) { return first_object(parsed_array(out)); }

}  // namespace quenlix
