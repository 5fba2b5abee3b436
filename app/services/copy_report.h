#pragma once
// The log entry every copy run writes for one CopyStats.

#include "core/copy/copier.h"

#include <QString>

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

}  // namespace quenlix
