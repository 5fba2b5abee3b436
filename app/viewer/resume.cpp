#include "app/viewer/resume.h"

#include "app/services/event_names.h"
#include "core/base/format.h"

#include <algorithm>

namespace quenlix {

namespace {
const char* const ULTIMA_VISTA = "ultima_vista";
}  // namespace

StartPosition start_position(const std::vector<PhotoEntry>& entries, std::optional<std::size_t> start_at,
                             const QString& remembered) {
  const std::size_t last = entries.size() - 1;
  if (start_at) return {std::min(*start_at, last), 0};
  if (remembered.isEmpty()) return {};
  const std::string name = remembered.toStdString();
  const auto named = [&name](const PhotoEntry& entry) {
    return entry.file.path.filename() == name || (entry.jpeg && entry.jpeg->path.filename() == name);
  };
  // From the end: of two entries with the remembered name, the later counts.
  for (std::size_t i = entries.size(); i-- > 0;)
    if (named(entries[i])) return {std::min(i + 1, last), last - i};
  return {};
}

QString resume_line(std::size_t new_photos) {
  const auto count = count_text(static_cast<std::int64_t>(new_photos), "foto nueva", "fotos nuevas");
  return QStringLiteral("Visor: %1 desde tu última pasada — arrancando ahí (Inicio para volver a la primera).")
      .arg(QString::fromStdString(count));
}

QString remembered_photo(const nlohmann::ordered_json& cfg, const QString& key) {
  const auto marks = cfg.find(ULTIMA_VISTA);
  if (marks == cfg.end() || !marks->is_object()) return {};
  const auto mark = marks->find(key.toStdString());
  if (mark == marks->end() || !mark->is_string()) return {};
  return QString::fromStdString(mark->get<std::string>());
}

void record_resume_mark(nlohmann::ordered_json& cfg, const QString& key, const QString& file_name) {
  nlohmann::ordered_json& marks = cfg[ULTIMA_VISTA];
  if (!marks.is_object()) marks = nlohmann::ordered_json::object();
  // operator[] keeps an existing key where it is: the mark does not move to
  // the end as remembered event names do.
  marks[key.toStdString()] = file_name.toStdString();
  drop_oldest(marks);
}

}  // namespace quenlix
