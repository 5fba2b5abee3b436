/*
 * Builds the Spanish text that a copy run leaves in the log: a result block per destination, the
 * notices about the card and the closing verdict. The functions only format the stats or outcome
 * they are handed; they log nothing and keep no state, so the caller decides when each line goes
 * out.
 */
#include "app/services/copy_report.h"

#include "core/base/format.h"

#include <QStringList>

namespace quenlix {

namespace {

void add_block(QStringList& lines, const CopyStats& stats, const QString& counts_prefix, double seconds) {
  lines << QStringLiteral("→ ") + QString::fromStdString(stats.dest_dir ? stats.dest_dir->string() : std::string());
  QString size = QString::fromStdString(gigabytes(stats.bytes_copiados)) + QStringLiteral(" GB");
  // A time of 0 means no measurement, and testing it first also keeps the division from being
  // reached. 500,000,000 bytes in 4 seconds are passed on as 125,000,000 bytes per second.
  if (seconds > 0 && stats.bytes_copiados >= COPY_REPORT_MIN_SPEED_BYTES)
    size += QStringLiteral(", %1 MB/s")
                .arg(QString::fromStdString(megabytes_per_second(static_cast<double>(stats.bytes_copiados) / seconds)));
  QString counts = QStringLiteral("   ") + counts_prefix +
                   QStringLiteral("%1 copiadas (%2), %3 ya existían").arg(stats.copiados).arg(size).arg(stats.saltados);
  if (!stats.errores.empty()) counts += QStringLiteral(", %1 ERRORES:").arg(stats.errores.size());
  lines << counts;
  // The counts line above gives the full number of errors, so with 8 errors it says 8 while 5 are
  // listed.
  for (std::size_t i = 0; i < stats.errores.size() && i < COPY_REPORT_MAX_ERRORS; ++i)
    lines << QStringLiteral("     ✗ ") + QString::fromStdString(stats.errores[i]);
  // After the error lines, which the counts line's "ERRORES:" introduces.
  if (stats.verificados > 0) lines << QStringLiteral("   🔒 %1 verificadas byte a byte.").arg(stats.verificados);
}

}  // namespace

QString card_stopped_line(int photos_before) {
  return QStringLiteral("⚠ La tarjeta dejó de responder después de %1 fotos.").arg(photos_before);
}

QString videos_line(const CardVideos& videos) {
  return QStringLiteral("🎞 %1 vídeos (%2 GB) quedan en la tarjeta: Quenlix copia solo fotos.")
      .arg(videos.count)
      .arg(QString::fromStdString(gigabytes(videos.bytes)));
}

QStringList closing_lines(const CopyOutcome& outcome) {
  if (outcome.cancelado) return {QStringLiteral("⏹ Cancelado.")};
  QStringList lines;
  if (outcome.photos_missing > 0)
    lines << QStringLiteral("⚠ Listo, pero %1 fotos no quedaron en todos los destinos: "
                            "no formatees la tarjeta sin revisarlas.")
                 .arg(outcome.photos_missing);
  if (outcome.card.read_errors) lines << LISTO_CARD_READ_ERRORS;
  if (lines.isEmpty() && outcome.card.videos.count > 0)
    lines << QStringLiteral("⚠ Listo, pero la tarjeta todavía tiene vídeos: no la formatees sin copiarlos.");
  // An empty list means that no warning applied, so the all-clear can never follow one.
  if (lines.isEmpty()) lines << QStringLiteral("✅ Listo.");
  return lines;
}

QString copy_report(const CopyStats& stats, double seconds, const CopyStats* backup) {
  QStringList lines;
  add_block(lines, stats, {}, seconds);
  if (backup) add_block(lines, *backup, QStringLiteral("Copia de seguridad: "), seconds);
  // The mark lands on the last line of the whole report, inside the backup's block when there is
  // one. add_block adds at least two lines, so back() has a line to extend.
  if (stats.cancelado) lines.back() += QStringLiteral("   [CANCELADO]");
  return lines.join('\n');
}

}  // namespace quenlix
