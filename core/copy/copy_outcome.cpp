#include "core/copy/copy_outcome.h"

namespace quenlix {

void OutcomeTally::add(const std::vector<CopyStats>& destinations) {
  if (destinations.empty()) return;
  for (const CopyStats& stats : destinations) _failed.insert(stats.error_photos.begin(), stats.error_photos.end());
  // Every destination handles the same photos: the first one's counts serve.
  const CopyStats& first = destinations.front();
  if (first.card_stopped_after) _card_stopped_after = _handled + *first.card_stopped_after;
  _handled += first.copiados + first.saltados + static_cast<int>(first.errores.size());
}

CopyOutcome OutcomeTally::outcome(bool cancelado, const CardScan& card) const {
  CopyOutcome outcome;
  outcome.cancelado = cancelado;
  outcome.photos_missing = static_cast<int>(_failed.size());
  if (_card_stopped_after) outcome.photos_missing += _total - _handled;
  outcome.card_stopped_after = _card_stopped_after;
  outcome.card = card;
  return outcome;
}

}  // namespace quenlix
