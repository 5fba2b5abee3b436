#pragma once
// config.json: where it lives, its exact text, and the settings map that the
// program keeps in memory and writes back whole.

#include "core/base/paths.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quenlix {

// A config.json larger than this is not read: it counts as unreadable, as a
// malformed one does. Fifty names and fifty last-seen photos take a few
// kilobytes.
inline constexpr std::uintmax_t SETTINGS_MAX_BYTES = std::uintmax_t{1} << 20;

// Where config.json lives for a program laid out as `layout`, touching no
// file. macOS bundle: home/Library/Application Support/Quenlix, since the
// bundle is read-only. Installed under a prefix: config_home/Quenlix, the
// per-user configuration folder. Run from a build folder: the source tree's
// root, layout.resources.
std::filesystem::path config_file_for(const ProgramLayout& layout, const std::filesystem::path& home,
                                      const std::filesystem::path& config_home);

// config_file_for, settled: outside the source tree the per-user folder is
// made if missing and, for the macOS bundle, the legacy
// .../Morvane/config.json is copied byte for byte while the new file does not
// exist yet. Failures to create or copy are left for the first save to meet;
// the returned path is the same either way.
std::filesystem::path config_path(const ProgramLayout& layout, const std::filesystem::path& home,
                                  const std::filesystem::path& config_home);

// config_path for this program and this user: this_program(), the home
// folder and the platform's per-user configuration folder
// (on Linux $XDG_CONFIG_HOME, else ~/.config). Called once, as the program
// starts.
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
  // Loads `file`: a missing, unreadable or malformed file, one that is not a
  // regular file or one over SETTINGS_MAX_BYTES gives an empty map.
  explicit SettingsFile(std::filesystem::path file);

  // config.json's path; files kept beside it are named after it.
  const std::filesystem::path& file() const { return _file; }

  // The whole map, for keys without typed reads and writes
  // (nombres_jornadas, ultima_vista). A change reaches the file at the next
  // save().
  nlohmann::ordered_json& values() { return _cfg; }
  const nlohmann::ordered_json& values() const { return _cfg; }

  // Writes the file atomically from the map. A failed write is not
  // reported: the map keeps every value and the next save writes it whole.
  void save();

  // Typed reads; a value of another type counts as missing.
  QString destino() const;       // empty when missing
  QString destino_2() const;  // empty when missing
  double umbral_horas() const;   // DEFAULT_GAP_HOURS when missing, on the slider's half-hour scale
  bool ocultar_ayuda() const;    // false when missing
  bool verificar_copias() const; // true when missing: every copy is read back and compared

  // Typed writes into the map, each key kept in its place (a new one goes
  // last); the file gets them at the next save().
  void set_destino(const QString& folder);
  // An empty folder is written only over a destino_2 already there: a file
  // that never had a backup folder is left as it was.
  void set_destino_2(const QString& folder);
  void set_umbral_horas(double hours);  // stored as a floating-point number, 6 as 6.0
  void set_ocultar_ayuda(bool hide);
  void set_verificar_copias(bool verify);

 private:
  // A boolean key's value; `when_missing` also for a value of another type.
  bool _flag(const char* key, bool when_missing) const;
  // A text key's value; empty when missing or of another type.
  QString _text(const char* key) const;

  std::filesystem::path _file;
  nlohmann::ordered_json _cfg;
};

}  // namespace quenlix
