/*
 * Turns config.json into an in-memory JSON map and back. A start resolves the path first, through
 * default_config_path, config_path and config_file_for, because the SettingsFile constructor reads
 * the file just once. Typed reads go through the map and check the value's type before using it;
 * typed writes change only the map. save() serialises the whole map and passes it to
 * write_file_atomically, which save_selection also uses for the tags.
 */
#include "app/services/settings.h"

#include "app/ui/path_text.h"
#include "core/base/file_io.h"
#include "core/card/jornadas.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

fs::path config_file_for(const ProgramLayout& layout, const fs::path& home, const fs::path& config_home) {
  switch (layout.installation) {
    case Installation::mac_bundle:
      return home / "Library" / "Application Support" / "Quenlix" / "config.json";
    case Installation::prefix:
      return config_home / "Quenlix" / "config.json";
    case Installation::source_tree:
      break;
  }
  return layout.resources / "config.json";
}

fs::path config_path(const ProgramLayout& layout, const fs::path& home, const fs::path& config_home) {
  const fs::path file = config_file_for(layout, home, config_home);
  if (layout.installation == Installation::source_tree) return file;
  std::error_code ec;
  // The error_code overloads keep a disk failure from throwing here. If the folder is still
  // missing later, mkstemp fails and the write returns false.
  fs::create_directories(file.parent_path(), ec);
  const fs::path legacy = home / "Library" / "Application Support" / "Morvane" / "config.json";
  if (layout.installation == Installation::mac_bundle && !fs::exists(file, ec))
    if (const std::optional<std::string> bytes = read_binary_file(legacy, SETTINGS_MAX_BYTES))
      write_file_atomically(file, *bytes);
  return file;
}

fs::path default_config_path() {
  return config_path(this_program(), to_path(QDir::homePath()),
                     to_path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
}

ordered_json parse_settings(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, for which is_object() is false.
  // Syntax errors and valid non-objects such as [1, 2] therefore share one fallback.
  ordered_json parsed = ordered_json::parse(text, nullptr, /*allow_exceptions*/ false);
  return parsed.is_object() ? parsed : ordered_json::object();
}

std::string settings_text(const ordered_json& cfg) {
  // With the replace handler, a string holding invalid UTF-8 gets U+FFFD for the bad bytes; the
  // strict handler would throw and the save would be lost.
  return cfg.dump(2, ' ', /*ensure_ascii*/ true, ordered_json::error_handler_t::replace);
}

bool write_file_atomically(const fs::path& file, std::string_view text) {
  // A fresh name beside the file, so a second running copy of the program
  // never writes into the same temporary file.
  std::string tmp = file.string() + ".XXXXXX";
  // mkstemp creates the file and fills in the X's within tmp itself, so tmp holds the real name
  // for the rename below.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  ::close(fd);
  return write_via_rename(tmp, file, text, /*flush_to_disk*/ true);
}

// Clamping comes first, so the doubled value lies in 2..24 and rounding cannot leave the range:
// 3.3 gives 6.6, then 7, then 3.5, while 0.2 becomes 1.
double round_gap_hours(double hours) {
  // nearbyint rounds halves to even under the default rounding mode.
  return std::nearbyint(std::clamp(hours, 1.0, 12.0) * 2.0) / 2.0;
}

SettingsFile::SettingsFile(fs::path file)
    : _file(std::move(file)),
      _cfg(parse_settings(read_binary_file(_file, SETTINGS_MAX_BYTES).value_or(std::string()))) {}

void SettingsFile::save() {
  write_file_atomically(_file, settings_text(_cfg));
}

QString SettingsFile::destino() const { return _text("destino"); }

QString SettingsFile::destino_2() const { return _text("destino_2"); }

double SettingsFile::umbral_horas() const {
  const auto it = _cfg.find("umbral_horas");
  return round_gap_hours(it != _cfg.end() && it->is_number() ? it->get<double>() : DEFAULT_GAP_HOURS);
}

bool SettingsFile::ocultar_ayuda() const { return _flag("ocultar_ayuda", false); }

bool SettingsFile::verificar_copias() const { return _flag("verificar_copias", true); }

void SettingsFile::set_destino(const QString& folder) { _cfg["destino"] = folder.toStdString(); }

void SettingsFile::set_destino_2(const QString& folder) {
  if (!folder.isEmpty() || _cfg.contains("destino_2")) _cfg["destino_2"] = folder.toStdString();
}

// Stored unrounded: 3.3 stays 3.3 in the map and the file, and umbral_horas() returns 3.5.
void SettingsFile::set_umbral_horas(double hours) { _cfg["umbral_horas"] = hours; }

void SettingsFile::set_ocultar_ayuda(bool hide) { _cfg["ocultar_ayuda"] = hide; }

void SettingsFile::set_verificar_copias(bool verify) { _cfg["verificar_copias"] = verify; }

QString SettingsFile::_text(const char* key) const {
  // find leaves the map unchanged when the key is missing, and the type test must precede get,
  // which throws on a non-string.
  const auto it = _cfg.find(key);
  return it != _cfg.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool SettingsFile::_flag(const char* key, bool when_missing) const {
  const auto it = _cfg.find(key);
  // No conversion from other types: a verificar_copias of 0 is a number, so it reads as true, the
  // default.
  return it != _cfg.end() && it->is_boolean() ? it->get<bool>() : when_missing;
}

}  // namespace quenlix
