/*
 * Remembers in the settings the event name given to each jornada, and finds one when none is
 * typed. resolve_event_name tries the typed name, then the remembered one, then the day's only
 * event folder, and stores what it finds under jornada_key. The order of entries in the JSON
 * object is the record of use, oldest first.
 */
#include "app/services/event_names.h"

#include "app/services/settings.h"
#include "core/base/datetime.h"
#include "core/base/format.h"

#include <string>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr const char* NAMES_KEY = "nombres_jornadas";

// The remembered-names object, or nullptr when missing or not an object.
const ordered_json* names_object(const ordered_json& cfg) {
  const auto it = cfg.find(NAMES_KEY);
  return it != cfg.end() && it->is_object() ? &*it : nullptr;
}

QString two_digit_text(int n) { return QString::fromStdString(two_digits(n)); }

}  // namespace

// begin() is the oldest entry only because ordered_json keeps insertion order; a plain json object
// sorts its keys.
void drop_oldest(ordered_json& object) {
  while (object.size() > MAX_REMEMBERED) object.erase(object.begin());
}

// The jornada must hold at least one photo. Its first file name tells apart jornadas that start on
// the same day, as in "2024-03-07|IMG_0042.JPG". The last arg() fills its three places at once, so
// a % in a file name is not taken for a place.
QString jornada_key(const Jornada& jornada) {
  const DateParts d = parts_of(jornada.start());
  return QStringLiteral("%1-%2-%3|%4")
      .arg(d.year, 4, 10, QLatin1Char('0'))
      .arg(two_digit_text(d.month), two_digit_text(d.day),
           QString::fromStdString(jornada.photos.front().path.filename().string()));
}

QStringList day_event_names(const Jornada& jornada, const fs::path& dst) {
  const auto [year, month, day] = jornada.folder_parts();
  const std::string prefix = day + "_";
  QStringList names;
  std::error_code ec;
  // With the error_code overloads, a missing month folder gives an empty list instead of an
  // exception.
  for (fs::directory_iterator it(dst / year / month, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    // For day 07, "07_Boda" gives "Boda", while a bare "07_" holds no name and is skipped.
    if (name.size() > prefix.size() && name.starts_with(prefix) && it->is_directory(type_ec))
      names << QString::fromStdString(name.substr(prefix.size()));
  }
  names.sort(Qt::CaseInsensitive);
  return names;
}

EventNames::EventNames(SettingsFile& settings, std::function<void(const QString&)> log)
    : _settings(settings), _log(std::move(log)) {}

QString EventNames::recall_name(const Jornada& jornada, const fs::path& dst) const {
  if (const ordered_json* names = names_object(_settings.values())) {
    const auto it = names->find(jornada_key(jornada).toStdString());
    if (it != names->end() && it->is_string() && !it->get<std::string>().empty())
      return QString::fromStdString(it->get<std::string>());
  }
  // Nothing remembered: a single event folder already made for that day
  // stands in for the name.
  const QStringList made = day_event_names(jornada, dst);
  // With two or more folders nothing tells which one is meant, so the name stays empty.
  return made.size() == 1 ? made.front() : QString();
}

QString EventNames::resolve_event_name(const Jornada& jornada, const QString& typed, const fs::path& dst) {
  QString name = typed.trimmed();
  if (name.isEmpty()) {
    name = recall_name(jornada, dst);
    if (!name.isEmpty()) {
      const DateParts d = parts_of(jornada.start());
      _log(QStringLiteral("Usando nombre recordado: «%1» (%2/%3)")
               .arg(name, two_digit_text(d.day), two_digit_text(d.month)));
    }
  }
  if (name.isEmpty()) return name;

  ordered_json& cfg = _settings.values();
  // A stored value of another type is replaced first, since indexing a JSON string or array by key
  // throws.
  if (!names_object(cfg)) cfg[NAMES_KEY] = ordered_json::object();
  ordered_json& names = cfg[NAMES_KEY];
  const std::string key = jornada_key(jornada).toStdString();
  names.erase(key);  // stored again at the end: the most recently used name is last
  names[key] = name.toStdString();
  drop_oldest(names);
  _settings.save();
  return name;
}

}  // namespace quenlix
