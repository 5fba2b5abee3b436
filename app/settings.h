#pragma once
// config.json: where it lives, its exact text, and reading its values with
// the types the program expects. App's own settings operations
// (_load_config, _save_config, remembered names) are in settings.cpp.

#include <QString>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quenlix {

// The settings file, settled once by settle_config_file() as the program
// loads, before any window exists.
extern std::filesystem::path CONFIG_FILE;

// Keys of the name and last-seen maps beyond this are dropped, oldest first.
inline constexpr std::size_t MAX_REMEMBERED = 50;

// Where config.json lives. Packaged: home/Library/Application Support/Quenlix
// (created if missing), with a one-time byte copy of the legacy
// .../Morvane/config.json when the new file does not exist yet. Unpackaged:
// source_root/config.json. Failures to create or copy are left for the first
// save to meet; the returned path is the same either way.
std::filesystem::path _config_path(const std::filesystem::path& home, bool packaged,
                                   const std::filesystem::path& source_root);

// Sets CONFIG_FILE from the user's home folder, is_packaged() and resource_dir().
void settle_config_file();

// The settings map as parsed from the file's text: the object itself, or an
// empty object when the text is not JSON or not a JSON object.
nlohmann::ordered_json parse_settings(std::string_view text);

// The file's exact text: two-space indent, map order, ASCII only with
// lower-case \u escapes, no final line break.
std::string settings_text(const nlohmann::ordered_json& cfg);

// Writes text beside `file` under a temporary name and renames it into
// place, so the file is always whole. False when anything failed (the
// temporary file is then removed and the old file is untouched).
bool write_file_atomically(const std::filesystem::path& file, std::string_view text);

// Typed reads: a value of another type counts as missing.
QString string_setting(const nlohmann::ordered_json& cfg, const char* key);
bool bool_setting(const nlohmann::ordered_json& cfg, const char* key);
// umbral_horas, DEFAULT_GAP_HOURS when missing, brought onto the slider's scale.
double gap_hours_setting(const nlohmann::ordered_json& cfg);

// Hours brought into 1..12 and to the nearest half hour, ties to the even
// number of half hours (6.25 → 6, 6.75 → 7).
double round_gap_hours(double hours);

}  // namespace quenlix
