/*
 * Words the scan's read errors as one line, singular or plural by their count.
 */
#include "app/ingest/card_read_warning.h"

#include "app/ui/path_text.h"

namespace quenlix {

QString card_read_warning(const std::vector<ReadError>& unreadable) {
  const ReadError& first = unreadable.front();
  // Both values go in with one call, so a "%2" inside a path stays as it is.
  const QString what = QStringLiteral("%1: %2").arg(to_qstring(first.path), QString::fromStdString(first.reason));
  if (unreadable.size() == 1) return QStringLiteral("⚠ No pude leer 1 carpeta o archivo de la tarjeta (%1).").arg(what);
  return QStringLiteral("⚠ No pude leer %1 carpetas o archivos de la tarjeta (el primero: %2).")
      .arg(unreadable.size())
      .arg(what);
}

}  // namespace quenlix
