#include "app/ingest/fast_ingest.h"

#include "app/ingest/card_read_warning.h"
#include "app/ui/dialogs.h"
#include "app/ui/path_text.h"
#include "app/services/session.h"

#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

FastIngest::FastIngest(Session& session, Dialogs& dialogs, QWidget* dialog_parent, FolderReader& folder_reader)
    : _session(session), _dialogs(dialogs), _dialog_parent(dialog_parent), _folder_reader(folder_reader) {}

void FastIngest::start(const fs::path& src, const fs::path& dst, double gap_hours) {
  _session.set_busy(true);
  _session.log(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(src)));
  // The previous scan has posted its "done" (the busy state ended with it),
  // so replacing its thread waits at most for it to return.
  _scan_thread = std::jthread([this, src, dst, gap_hours] { _scan(src, dst, gap_hours); });
}

void FastIngest::_scan(const fs::path& src, const fs::path& dst, double gap_hours) {
  UiQueue& queue = _session.ui_queue();
  // Fast Ingest dates by file time alone and never starts exiftool.
  std::vector<ReadError> unreadable;
  CardScan card;
  auto grupos = group_jornadas(
      scan_fast(find_photo_files(src, &unreadable, _folder_reader, &card.videos), &unreadable), gap_hours);
  card.read_errors = !unreadable.empty();
  if (card.read_errors) queue.log(card_read_warning(unreadable));
  if (grupos.empty()) {  // no photo files, or none could be dated
    queue.log(QStringLiteral("No se encontraron fotos en el origen."));
    queue.done();
    return;
  }
  Jornada last = std::move(grupos.back());
  queue.log(QStringLiteral("Última jornada: ") + QString::fromStdString(last.label()));
  queue.call([this, last = std::move(last), dst, card]() mutable { _scan_ended(std::move(last), dst, card); });
  _session.poll_soon();
}

// On the UI thread: a cancel pressed during the scan ends the run here.
// Deciding on the UI thread means no press of "Cancelar" can slip in between
// this check and the "done" that clears the flag, because both are handled
// within the same poll.
void FastIngest::_scan_ended(Jornada jornada, fs::path dst, CardScan card) {
  if (_session.cancel_requested()) {
    _session.log(QStringLiteral("⏹ Cancelado."));
    _session.ui_queue().done();
    return;
  }
  _session.ui_queue().done(
      [this, jornada = std::move(jornada), dst = std::move(dst), card] { _copy(jornada, dst, card); });
}

// The follow-up, once the "done" has ended the busy state.
void FastIngest::_copy(const Jornada& jornada, const fs::path& dst, const CardScan& card) {
  QString name = _session.event_names().recall_name(jornada, dst);
  if (name.isEmpty())
    name = _ask_event_name(jornada, dst);
  else
    _session.log(QStringLiteral("Nombre recordado: «%1» — sin preguntar.").arg(name));
  _session.copy_runner().start_jornadas({jornada}, {name}, dst, card);
}

QString FastIngest::_ask_event_name(const Jornada& jornada, const fs::path& dst) {
  const QString label = QString::fromStdString(jornada.label());
  const auto answer = _dialogs.ask_text(_dialog_parent, QStringLiteral("Nombre del evento"),
                                        label + QStringLiteral("\n\nNombre del evento (opcional):"),
                                        day_event_names(jornada, dst));
  return answer ? answer->trimmed() : QString();
}

}  // namespace quenlix
