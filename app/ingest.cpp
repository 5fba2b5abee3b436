// Fast Ingest and the two copy runs every way of copying goes through.

#include "app/app_window.h"
#include "app/copy_report.h"
#include "app/poll_now.h"
#include "core/copier.h"
#include "core/jornadas.h"
#include "core/scanner.h"

#include <numeric>
#include <thread>

namespace quenlix {

namespace {

// Runs on the UI thread once the Fast Ingest scan has found its jornada: a
// cancel pressed during the scan ends the run here. Deciding on the UI thread
// means no press of "Cancelar" can slip in between this check and the "done"
// that clears the flag, because both are handled within the same poll.
void finish_fast_scan(App& app, Jornada jornada, std::filesystem::path dst) {
  if (app.cancel_event) {
    app._log(QStringLiteral("⏹ Cancelado."));
    app.ui_queue.done();
    return;
  }
  app.ui_queue.done([&app, jornada = std::move(jornada), dst = std::move(dst)] {
    QString name = app._recall_name(jornada, dst);
    if (name.isEmpty())
      name = app._ask_event_name(jornada);
    else
      app._log(QStringLiteral("Nombre recordado: «%1» — sin preguntar.").arg(name));
    app._set_busy(true);
    app._start_copy({jornada}, {name}, dst);
  });
}

void fast_ingest_scan(App& app, QPointer<App> window, const std::filesystem::path& src,
                      const std::filesystem::path& dst, double gap_hours) {
  // Fast Ingest dates by file time alone and never starts exiftool.
  auto grupos = group_jornadas(scan_fast(find_photo_files(src)), gap_hours);
  if (grupos.empty()) {  // no photo files, or none could be dated
    app.ui_queue.log(QStringLiteral("No se encontraron fotos en el origen."));
    app.ui_queue.done();
    return;
  }
  Jornada last = std::move(grupos.back());
  app.ui_queue.log(QStringLiteral("Última jornada: ") + QString::fromStdString(last.label()));
  app.ui_queue.call([&app, last = std::move(last), dst]() mutable { finish_fast_scan(app, std::move(last), dst); });
  poll_now(window);
}

// The copier's per-file report as a "progress" message, offset by the photos
// of the jornadas already handled in this run.
CopyProgress post_progress(UiQueue& queue, int base, int total) {
  return [&queue, base, total](int position, int, const std::string&) { queue.progress(base + position, total); };
}

}  // namespace

QString App::_ask_event_name(const Jornada& jornada) {
  const QString label = QString::fromStdString(jornada.label());
  const auto answer = dialogs().ask_text(this, QStringLiteral("Nombre del evento"),
                                         label + QStringLiteral("\n\nNombre del evento (opcional):"));
  return answer ? answer->trimmed() : QString();
}

void App::mode_fast_ingest() {
  const auto ready = _check_ready();
  if (!ready) return;
  const auto [src, dst] = *ready;
  const double gap_hours = gap_var();
  _set_busy(true);
  _log(QStringLiteral("⚡ Fast Ingest desde %1…").arg(to_qstring(src)));
  std::thread(fast_ingest_scan, std::ref(*this), QPointer<App>(this), src, dst, gap_hours).detach();
}

void App::_start_copy(std::vector<Jornada> grupos, std::vector<QString> nombres, std::filesystem::path dst) {
  // Every name is resolved and remembered (and the settings saved) before a
  // single file moves, so a cancelled or crashed run still knows them.
  std::vector<std::string> names;
  names.reserve(grupos.size());
  for (std::size_t i = 0; i < grupos.size(); ++i) {
    const QString typed = i < nombres.size() ? nombres[i] : QString();
    names.push_back(_resolve_event_name(grupos[i], typed, dst).toStdString());
  }
  cancel_event = false;
  const int total = std::accumulate(grupos.begin(), grupos.end(), 0,
                                    [](int sum, const Jornada& j) { return sum + static_cast<int>(j.count()); });
  _log(QStringLiteral("Copiando %1 fotos a %2…").arg(total).arg(to_qstring(dst)));

  std::thread([this, window = QPointer<App>(this), grupos = std::move(grupos), names = std::move(names),
               dst = std::move(dst), total] {
    int base = 0;
    for (std::size_t i = 0; i < grupos.size(); ++i) {
      if (cancel_event) break;
      const CopyStats stats = copy_jornada(grupos[i], dst, names[i], post_progress(ui_queue, base, total), &cancel_event);
      base += static_cast<int>(grupos[i].count());
      ui_queue.log(copy_report(stats));
    }
    ui_queue.log(cancel_event ? QStringLiteral("⏹ Cancelado.") : QStringLiteral("✅ Listo."));
    ui_queue.done();
    poll_now(window);
  }).detach();
}

void App::_copy_photos_async(std::vector<PhotoFile> photos, std::filesystem::path dest_dir,
                             std::function<void(const CopyStats&)> after) {
  _set_busy(true);
  cancel_event = false;
  const int total = static_cast<int>(photos.size());
  _log(QStringLiteral("Copiando %1 fotos a %2…").arg(total).arg(to_qstring(dest_dir)));

  std::thread([this, window = QPointer<App>(this), photos = std::move(photos), dest_dir = std::move(dest_dir),
               after = std::move(after), total] {
    const CopyStats stats = copy_photos(photos, dest_dir, post_progress(ui_queue, 0, total), &cancel_event);
    ui_queue.log(copy_report(stats));
    if (after && !stats.cancelado)
      ui_queue.done([after, stats] { after(stats); });
    else
      ui_queue.done();
    poll_now(window);
  }).detach();
}

}  // namespace quenlix
