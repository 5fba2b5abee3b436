#pragma once
// The log entry every copy run writes for one CopyStats.

#include "core/copy/copier.h"
#include "core/copy/copy_outcome.h"

#include <QString>
#include <QStringList>

namespace quenlix {

inline constexpr int COPY_REPORT_MAX_ERRORS = 5;

// The least a copy must have written for its average speed to be shown:
// below it, the fixed cost of each file (opening, flushing, reading back,
// renaming) outweighs the bytes, and the figure would say nothing about the
// disks.
inline constexpr std::int64_t COPY_REPORT_MIN_SPEED_BYTES = 100'000'000;

// "→ {dest_dir}", the counts line, the first five error lines, the
// "🔒 {n} verificadas byte a byte." line when n > 0; the same for `backup`
// when given, its counts line prefixed "Copia de seguridad: "; and the
// "[CANCELADO]" mark on the last line; lines joined by "\n", no final break.
// `seconds` is how long the copy took (0: not measured); with at least
// COPY_REPORT_MIN_SPEED_BYTES written, a counts line's "({GB} GB)" becomes
// "({GB} GB, {MB/s} MB/s)", that destination's average speed.
QString copy_report(const CopyStats& stats, double seconds = 0, const CopyStats* backup = nullptr);

// The last line of a run of jornadas whose card could not be read whole.
inline const QString LISTO_CARD_READ_ERRORS =
    QStringLiteral("⚠ Listo, pero la tarjeta tuvo errores de lectura: no la formatees sin revisarla.");

// "⚠ La tarjeta dejó de responder después de {k} fotos.", logged where the
// run stopped.
QString card_stopped_line(int photos_before);

// "🎞 {n} vídeos ({GB} GB) quedan en la tarjeta: Quenlix copia solo fotos.",
// for a card with videos.
QString videos_line(const CardVideos& videos);

// The lines that end a run of jornadas: "⏹ Cancelado." when cancelled;
// else "✅ Listo." when clean with no video left on the card; else the
// warnings that apply, in this order: the photos missing from a
// destination, the card's read errors, and, when neither applies, the
// videos left on the card. Nothing that ends so may be taken for a card
// ready to format.
QStringList closing_lines(const CopyOutcome& outcome);

}  // namespace quenlix
