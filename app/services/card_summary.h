#pragma once
// What the log says of a card connected while Quenlix runs: its name at
// once, then, once a scan of the card has counted them, how many photos it
// holds and the day of the last one.

#include "core/base/datetime.h"
#include "core/card/scanner.h"

#include <QString>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace quenlix {

struct CardSummary {
  int photos = 0;
  std::optional<DateTime> last;  // the latest modification time; none without photos
  bool read_whole = true;        // false when part of the card could not be listed: the count falls short
};

// The photo files of `card` (find_photo_files, listing folders through
// `reader`) counted, and the latest of their file times. A stop request
// ends the walk early, with what it found.
CardSummary summarize_card(const std::filesystem::path& card, std::stop_token stop = {},
                           FolderReader& reader = system_folder_reader());

// "💾 Tarjeta conectada: {name}", the card folder's name, while the scan runs.
QString card_connected_line(const std::filesystem::path& card);

// The same line once scanned: "… · {n} fotos, la última del {dd/mm}.";
// "… · 1 foto, del {dd/mm}." and "… · sin fotos." for one and none; a card
// that could not be read whole gets no count, which would fall short, but
// "… · no pude leerla entera." (a run from it names what it cannot read).
QString card_connected_line(const std::filesystem::path& card, const CardSummary& summary);

}  // namespace quenlix
