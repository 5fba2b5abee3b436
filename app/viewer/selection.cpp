/*
 * Works out where a selection goes and starts one copy run for it, leaving a callback that passes
 * the copied files to Lightroom and logs the result.
 */
#include "app/viewer/selection.h"

#include "app/services/session.h"

#include <optional>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

bool send_selection(Session& session, const Jornada& jornada, std::vector<PhotoFile> photos, const QString& typed_name,
                    const fs::path& dst, bool open_lr) {
  // Comes before the name lookup, so a refused call resolves no event name.
  if (session.copy_runner().refuse_while_busy()) return false;
  const QString name = session.event_names().resolve_event_name(jornada, typed_name, dst);
  const auto [year, month, day] = jornada.folder_parts(name.toStdString());
  const fs::path day_folder = fs::path(year) / month / day;
  std::optional<fs::path> backup_dir = session.copy_runner().backup_root_for(dst);
  // The backup repeats the archive's year/month/day layout; with no backup root the optional stays
  // empty.
  if (backup_dir) *backup_dir /= day_folder;
  // The session outlives every viewer, so the follow-up holds it alone.
  return session.copy_runner().start(
      std::move(photos), dst / day_folder,
      [&session, open_lr](const CopyStats& stats) {
        if (!open_lr || stats.copied_paths.empty()) return;
        session.log(session.lightroom().hand_over(stats.copied_paths));
      },
      std::move(backup_dir));
}

}  // namespace quenlix
