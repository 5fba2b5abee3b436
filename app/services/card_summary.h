#pragma once
// What the log says of a card connected while Quenlix runs: its name at
// once, then, once a scan of the card has counted them, how many photos it
// holds and the day of the last one.

#include "core/base/datetime.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace quenlix {

struct CardSummary {
  int photos = 0;
  std::optional<DateTime> last;  // the latest modification time; none without photos
};

// The photo files of `card` (find_photo_files) counted, and the latest of
// their file times. A stop request ends the walk early, with what it found.
CardSummary summarize_card(const std::filesystem::path& card, std::stop_token stop = {});

// "💾 Tarjeta conectada: {name}", the card folder's name, while the scan runs.
QString card_connected_line(const std::filesystem::path& card);

// The same line once scanned: "… · {n} fotos, la última del {dd/mm}.";
// "… · 1 foto, del {dd/mm}." and "… · sin fotos." for one and none.
QString card_connected_line(const std::filesystem::path& card, const CardSummary& summary);

}  // namespace quenlix
