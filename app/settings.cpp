#include "app/settings.h"

#include "app/app_window.h"
#include "core/datetime.h"
#include "core/file_io.h"
#include "core/jornadas.h"
#include "core/paths.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

fs::path CONFIG_FILE;

namespace {

constexpr const char* NAMES_KEY = "nombres_jornadas";

std::string read_whole_file(const fs::path& file) { return read_binary_file(file).value_or(std::string{}); }

// The remembered-names object, or nullptr when missing or not an object.
const ordered_json* names_object(const ordered_json& cfg) {
  const auto it = cfg.find(NAMES_KEY);
  return it != cfg.end() && it->is_object() ? &*it : nullptr;
}

QString two_digits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

fs::path _config_path(const fs::path& home, bool packaged, const fs::path& source_root) {
  if (!packaged) return source_root / "config.json";
  const fs::path support = home / "Library" / "Application Support";
  const fs::path file = support / "Quenlix" / "config.json";
  const fs::path legacy = support / "Morvane" / "config.json";
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (!fs::exists(file, ec) && fs::is_regular_file(legacy, ec)) {
    const std::string bytes = read_whole_file(legacy);
    write_file_atomically(file, bytes);
  }
  return file;
}

void settle_config_file() {
  CONFIG_FILE = _config_path(QDir::homePath().toStdString(), is_packaged(), resource_dir());
}

ordered_json parse_settings(std::string_view text) {
  ordered_json parsed = ordered_json::parse(text, nullptr, /*allow_exceptions*/ false);
  return parsed.is_object() ? parsed : ordered_json::object();
}

std::string settings_text(const ordered_json& cfg) {
  return cfg.dump(2, ' ', /*ensure_ascii*/ true, ordered_json::error_handler_t::replace);
}

bool write_file_atomically(const fs::path& file, std::string_view text) {
  // A fresh name beside the file, so a second running copy of the program
  // never writes into the same temporary file.
  std::string tmp = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  ::close(fd);
  return write_via_rename(tmp, file, text, /*flush_to_disk*/ true);
}

QString string_setting(const ordered_json& cfg, const char* key) {
  const auto it = cfg.find(key);
  return it != cfg.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool bool_setting(const ordered_json& cfg, const char* key) {
  const auto it = cfg.find(key);
  return it != cfg.end() && it->is_boolean() && it->get<bool>();
}

double gap_hours_setting(const ordered_json& cfg) {
  const auto it = cfg.find("umbral_horas");
  return round_gap_hours(it != cfg.end() && it->is_number() ? it->get<double>() : DEFAULT_GAP_HOURS);
}

double round_gap_hours(double hours) {
  // nearbyint rounds halves to even under the default rounding mode.
  return std::nearbyint(std::clamp(hours, 1.0, 12.0) * 2.0) / 2.0;
}

// ---- App: settings file ----

ordered_json App::_load_config() const {
  const fs::path file = _config_file();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return ordered_json::object();
  return parse_settings(read_whole_file(file));
}

void App::_save_config() {
  cfg["destino"] = dest_var().trimmed().toStdString();
  cfg["umbral_horas"] = gap_var();
  // A failed write is not reported: the map in memory keeps every value and
  // the next save writes it whole.
  write_file_atomically(_config_file(), settings_text(cfg));
}

// ---- App: remembered event names ----

QString App::_jornada_key(const Jornada& jornada) const {
  const DateParts d = parts_of(jornada.start());
  return QStringLiteral("%1-%2-%3|%4")
      .arg(d.year, 4, 10, QLatin1Char('0'))
      .arg(two_digits(d.month), two_digits(d.day),
           QString::fromStdString(jornada.photos.front().path.filename().string()));
}

QString App::_recall_name(const Jornada& jornada, const fs::path& dst) const {
  if (const ordered_json* names = names_object(cfg)) {
    const auto it = names->find(_jornada_key(jornada).toStdString());
    if (it != names->end() && it->is_string() && !it->get<std::string>().empty())
      return QString::fromStdString(it->get<std::string>());
  }
  // Nothing remembered: a single event folder already made for that day
  // stands in for the name. The plain day folder never counts.
  const auto [year, month, day] = jornada.folder_parts();
  const std::string prefix = day + "_";
  std::optional<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(dst / year / month, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!name.starts_with(prefix) || !it->is_directory(type_ec)) continue;
    if (found) return {};
    found = name.substr(prefix.size());
  }
  return found ? QString::fromStdString(*found) : QString();
}

QString App::_resolve_event_name(const Jornada& jornada, const QString& typed, const fs::path& dst) {
  QString name = typed.trimmed();
  if (name.isEmpty()) {
    name = _recall_name(jornada, dst);
    if (!name.isEmpty()) {
      const DateParts d = parts_of(jornada.start());
      _log(QStringLiteral("Usando nombre recordado: «%1» (%2/%3)").arg(name, two_digits(d.day), two_digits(d.month)));
    }
  }
  if (name.isEmpty()) return name;

  if (!names_object(cfg)) cfg[NAMES_KEY] = ordered_json::object();
  ordered_json& names = cfg[NAMES_KEY];
  const std::string key = _jornada_key(jornada).toStdString();
  names.erase(key);  // stored again at the end: the most recently used name is last
  names[key] = name.toStdString();
  while (names.size() > MAX_REMEMBERED) names.erase(names.begin());
  _save_config();
  return name;
}

}  // namespace quenlix
