#pragma once
// How a copy run ended, as one record: what its last lines say, and what
// code that follows a run asks before it treats the card as done with.

#include "core/card/scanner.h"
#include "core/copy/copier.h"

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace quenlix {

struct CopyOutcome {
  bool cancelado = false;
  // Distinct photos that are not in every destination: those with an error
  // line in one destination at least, and those the run never reached
  // because the card stopped answering.
  int photos_missing = 0;
  // The card stopped answering after this many photos of the run.
  std::optional<int> card_stopped_after;
  // What the scan of the card found besides its photos (a run of a photo
  // list knows nothing of the card: no read errors, no videos).
  CardScan card;

  // Every photo copied, or already there, in every destination: no error
  // line, no card read error, the card answering to the end, not cancelled.
  // Videos left on the card do not make a run unclean (they are no photos
  // it was given), though its last line warns of them.
  bool clean() const {
    return !cancelado && photos_missing == 0 && !card_stopped_after && !card.read_errors;
  }
};

// Adds up a run's outcome, one copy at a time (a jornada, or the whole list).
class OutcomeTally {
 public:
  // `total` is the number of photos the run was given.
  explicit OutcomeTally(int total) : _total(total) {}

  // One copy's stats, one per destination (each given the same photos), in
  // run order. After a copy in which the card stopped answering, the run
  // adds no more.
  void add(const std::vector<CopyStats>& destinations);

  // Where the card stopped answering, counted from the run's first photo.
  std::optional<int> card_stopped_after() const { return _card_stopped_after; }

  CopyOutcome outcome(bool cancelado, const CardScan& card) const;

 private:
  int _total;
  int _handled = 0;  // photos of the run handled so far, in any way
  std::set<std::filesystem::path> _failed;
  std::optional<int> _card_stopped_after;
};

}  // namespace quenlix
