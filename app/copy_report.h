#pragma once
// The log entry every copy run writes for one CopyStats.

#include "core/copier.h"

#include <QString>

namespace quenlix {

inline constexpr int COPY_REPORT_MAX_ERRORS = 5;

// "→ {dest_dir}", the counts line, the first five error lines, the
// "🔒 {n} verificadas byte a byte." line when n > 0; the same for `backup`
// when given, its counts line prefixed "Copia de seguridad: "; and the
// "[CANCELADO]" mark on the last line; lines joined by "\n", no final break.
QString copy_report(const CopyStats& stats, const CopyStats* backup = nullptr);

}  // namespace quenlix
