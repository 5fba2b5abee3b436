/*
 * Turns the figures of a copy run into one multi-line log text: copy_report collects the lines of
 * the run, and of its backup if there is one, through add_block and joins them.
 */
#include "app/copy_report.h"

#include "core/format.h"

#include <QStringList>

namespace quenlix {

namespace {

void add_block(QStringList& lines, const CopyStats& stats, const QString& counts_prefix) {
  lines << QStringLiteral("→ ") + QString::fromStdString(stats.dest_dir ? stats.dest_dir->string() : std::string());
  QString counts = QStringLiteral("   ") + counts_prefix + QStringLiteral("%1 copiadas (%2 GB), %3 ya existían")
                       .arg(stats.copiados)
                       .arg(QString::fromStdString(gigabytes(stats.bytes_copiados)))
                       .arg(stats.saltados);
  // This line gives the full number of errors while the loop below prints at most five: 8 errors
  // read "8 ERRORES:" with five lines under it.
  if (!stats.errores.empty()) counts += QStringLiteral(", %1 ERRORES:").arg(stats.errores.size());
  lines << counts;
  for (std::size_t i = 0; i < stats.errores.size() && i < COPY_REPORT_MAX_ERRORS; ++i)
    lines << QStringLiteral("     ✗ ") + QString::fromStdString(stats.errores[i]);
  // After the error lines, which the counts line's "ERRORES:" introduces.
  if (stats.verificados > 0) lines << QStringLiteral("   🔒 %1 verificadas byte a byte.").arg(stats.verificados);
}

}  // namespace

QString copy_report(const CopyStats& stats, const CopyStats* backup) {
  QStringList lines;
  add_block(lines, stats, {});
  if (backup) add_block(lines, *backup, QStringLiteral("Copia de seguridad: "));
  // Taken from the main run alone and put on the last line, even when that line belongs to the
  // backup.
  if (stats.cancelado) lines.back() += QStringLiteral("   [CANCELADO]");
  return lines.join('\n');
}

}  // namespace quenlix
