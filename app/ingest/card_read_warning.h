#pragma once
// The log line of a scan that could not read part of the card.

#include "core/card/scanner.h"

#include <QString>
#include <vector>

namespace quenlix {

// "⚠ No pude leer {n} carpetas o archivos de la tarjeta (el primero: {path}:
// {reason})." for a non-empty `unreadable`, naming its first entry; for a
// single one "⚠ No pude leer 1 carpeta o archivo de la tarjeta ({path}:
// {reason}).".
QString card_read_warning(const std::vector<ReadError>& unreadable);

}  // namespace quenlix
