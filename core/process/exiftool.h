#pragma once
// Locating the exiftool program, writing its argument lines and reading its
// JSON output.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quenlix {

// Where package managers put programs that a desktop start leaves off the
// PATH: a program started from the macOS Finder gets a PATH without
// Homebrew's folders (/opt/homebrew/bin on Apple silicon, /usr/local/bin on
// Intel). Elsewhere a desktop start keeps the user's PATH.
#ifdef __APPLE__
inline constexpr std::string_view PACKAGE_MANAGER_PATH = "/opt/homebrew/bin:/usr/local/bin";
#else
inline constexpr std::string_view PACKAGE_MANAGER_PATH = "";
#endif

// The exiftool program to run: base/vendor/exiftool/exiftool when that is a
// file (made executable if it is not), else the first executable "exiftool"
// in the folders of `search_path` (":"-separated, an empty entry meaning the
// current folder; by default the PATH of the environment), then in those of
// `fallback_path`, else nothing. Worked out afresh at each call. The
// program's base folder is resource_dir() (core/base/paths.h).
std::optional<std::filesystem::path> exiftool_path(const std::filesystem::path& base,
                                                   std::optional<std::string_view> search_path = std::nullopt,
                                                   std::string_view fallback_path = PACKAGE_MANAGER_PATH);

// The command that installs exiftool on this system, for the warning shown
// when it is missing: Homebrew's on macOS; on Linux the package manager's
// that `os_release` (the text of /etc/os-release) names through ID or
// ID_LIKE; empty when it names none that is known.
std::string exiftool_install_command(bool macos, std::string_view os_release);

// Where exiftool is, asked again each time it is needed: an owner that
// starts exiftool more than once (the preview loader's workers) takes one of
// these, usually a call of exiftool_path, so an exiftool installed or removed
// while the program runs is seen at the next start. May be called on any
// thread, several at once.
using ExiftoolLocator = std::function<std::optional<std::filesystem::path>()>;

// One argument as a line of an exiftool argument file or stay-open request,
// without its line feed. A plain argument is written as it is; one that
// exiftool would read differently (a line break or other control character,
// leading white space, a leading "#", or nothing at all) is written as a
// "#[CSTR]" line with C escapes, so it stays one argument. nullopt when the
// argument cannot be written safely at all (it would need "#[CSTR]" but holds
// "$" or "@", which exiftool does not read back unchanged in that form).
std::optional<std::string> exiftool_arg_line(std::string_view arg);

// The array that exiftool -json printed, members in the order printed. Blank
// output, output that is not JSON (or not UTF-8) and JSON that is not an
// array all give an empty array.
nlohmann::ordered_json parse_exiftool_json(std::string_view out);

// The first element of that array when it is an object, else an empty object.
nlohmann::ordered_json first_exiftool_object(std::string_view out);

}  // namespace quenlix
