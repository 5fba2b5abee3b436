#pragma once
// config.json: where it lives, its exact text, and the settings map that the
// program keeps in memory and writes back whole.

#include <QString>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quenlix {

// Where config.json lives. Packaged: home/Library/Application Support/Quenlix
// (created if missing), with a one-time byte copy of the legacy
// .../Morvane/config.json when the new file does not exist yet. Unpackaged:
// source_root/config.json. Failures to create or copy are left for the first
// save to meet; the returned path is the same either way.
std::filesystem::path config_path(const std::filesystem::path& home, bool packaged,
                                  const std::filesystem::path& source_root);

// config_path for this user and this build: the home folder, is_packaged()
// and resource_dir(). Called once, as the program starts.
std::filesystem::path default_config_path();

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

// Hours brought into 1..12 and to the nearest half hour, ties to the even
// number of half hours (6.25 → 6, 6.75 → 7).
double round_gap_hours(double hours);

// The settings map `cfg` and its file. Read once when made; from then on the
// map in memory is the truth and each save rewrites the file from it. Keys
// the program does not know stay in the map in their place. UI thread only.
class SettingsFile {
 public:
  // What the main window writes into the map before every save: the
  // destination field and the threshold slider as they stand.
  using BeforeSave = std::function<void(nlohmann::ordered_json& cfg)>;

  // Loads `file`: a missing, unreadable or malformed file gives an empty map.
  explicit SettingsFile(std::filesystem::path file);

  // The whole map, for keys without a typed read (nombres_jornadas,
  // ultima_vista). A change reaches the file at the next save().
  nlohmann::ordered_json& values() { return _cfg; }
  const nlohmann::ordered_json& values() const { return _cfg; }

  void set_before_save(BeforeSave before_save) { _before_save = std::move(before_save); }

  // Runs the before-save step, then writes the file atomically. A failed
  // write is not reported: the map keeps every value and the next save
  // writes it whole.
  void save();

  // Typed reads; a value of another type counts as missing.
  QString destino() const;       // empty when missing
  double umbral_horas() const;   // DEFAULT_GAP_HOURS when missing, on the slider's half-hour scale
  bool ocultar_ayuda() const;    // false when missing

 private:
  std::filesystem::path _file;
  nlohmann::ordered_json _cfg;
  BeforeSave _before_save;
};

}  // namespace quenlix
