#include "app/ingest/card_read_warning.h"

#include "app/ui/path_text.h"

namespace quenlix {

QString card_read_warning(const std::vector<ReadError>& unreadable) {
  const ReadError& first = unreadable.front();
  return QStringLiteral("⚠ No pude leer %1 carpetas o archivos de la tarjeta (el primero: %2: %3).")
      .arg(unreadable.size())
      .arg(to_qstring(first.path), QString::fromStdString(first.reason));
}

}  // namespace quenlix
