#pragma once
// Remembered event names: the name given to each jornada, kept in the
// settings under nombres_jornadas, and recalled from the archive's folders
// when none is kept.

#include "core/card/jornadas.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

namespace quenlix {

class SettingsFile;

// The most entries nombres_jornadas and ultima_vista keep.
inline constexpr std::size_t MAX_REMEMBERED = 50;

// Removes the first (oldest) members of `object` while it holds more than
// MAX_REMEMBERED.
void drop_oldest(nlohmann::ordered_json& object);

// The text that identifies a jornada from one run of the program to the
// next: its start date (YYYY-MM-DD), "|" and its first photo's file name.
QString jornada_key(const Jornada& jornada);

// The names of the event folders "DD_name" that the month folder
// dst/year/month already holds for the jornada's day, sorted: what a name
// field offers as completions. The plain day folder never counts.
QStringList day_event_names(const Jornada& jornada, const std::filesystem::path& dst);

// UI thread only, like the settings it reads and writes.
class EventNames {
 public:
  // `log` writes one line to the main window's log.
  EventNames(SettingsFile& settings, std::function<void(const QString&)> log);

  // The name kept for the jornada's key; else, when the month folder
  // dst/year/month holds exactly one folder "DD_name" for the jornada's
  // day, that name; else empty. The plain day folder never counts.
  QString recall_name(const Jornada& jornada, const std::filesystem::path& dst) const;

  // The name a copy uses: `typed` trimmed, else recall_name (logging
  // "Usando nombre recordado: «…» (DD/MM)"). A non-empty name is stored
  // under the jornada's key as the newest entry, and the settings saved.
  QString resolve_event_name(const Jornada& jornada, const QString& typed, const std::filesystem::path& dst);

 private:
  SettingsFile& _settings;
  std::function<void(const QString&)> _log;
};

}  // namespace quenlix
