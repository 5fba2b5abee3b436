// How a copy run ended: the distinct photos missing from a destination, where
// the card stopped answering, and which runs are clean.

#include "core/copy/copy_outcome.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;

// One destination's stats for a copy of `handled` photos, `failed` of which
// (card paths) have an error line.
CopyStats destination(int handled, std::vector<fs::path> failed, std::optional<int> card_stopped_after = {}) {
  CopyStats stats;
  // `handled` includes the failures, so destination(4, {B}, 3) stands for three photos copied and
  // one failed.
  stats.copiados = handled - static_cast<int>(failed.size());
  // This loop has to come before the move below, which empties `failed`. The line holds the bare
  // file name, so A and A_OTHER_FOLDER give the same text here and only error_photos tells them
  // apart.
  for (const fs::path& photo : failed) stats.errores.push_back(photo.filename().string() + ": error");
  stats.error_photos = std::move(failed);
  stats.card_stopped_after = card_stopped_after;
  return stats;
}

struct OutcomeCase {
  const char* what;
  int total;
  // Each outer entry becomes one tally.add call. Its inner entries are the destinations written in
  // that same copy, where one photo may fail more than once.
  std::vector<std::vector<CopyStats>> copies;  // each copy: one stats per destination
  bool cancelado;
  CardScan card;
  int photos_missing;
  std::optional<int> card_stopped_after;
  bool clean;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.what; }

class Outcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, CountsEachMissingPhotoOnce) {
  const OutcomeCase& c = GetParam();
  OutcomeTally tally(c.total);
  for (const auto& copy : c.copies) tally.add(copy);
  const CopyOutcome outcome = tally.outcome(c.cancelado, c.card);
  EXPECT_EQ(outcome.photos_missing, c.photos_missing);
  EXPECT_EQ(outcome.card_stopped_after, c.card_stopped_after);
  EXPECT_EQ(outcome.clean(), c.clean);
}

const fs::path A = "/tarjeta/DCIM/100/IMG_1.CR3";
const fs::path B = "/tarjeta/DCIM/100/IMG_2.CR3";
const fs::path A_OTHER_FOLDER = "/tarjeta/DCIM/101/IMG_1.CR3";

// In the stopping case the first copy handles 4 of 20 photos and the second stops after 3, so the
// card stopped after 4 + 3 = 7 and 20 - 7 = 13 are missing. B is among those 13, not added to
// them. A cancelled run is not clean although it counts no photo as missing, and the same holds
// for card read errors. Videos left behind do not spoil a clean run.
INSTANTIATE_TEST_SUITE_P(
    Runs, Outcome,
    ::testing::Values(
        OutcomeCase{"every photo in both destinations", 5, {{destination(2, {}), destination(2, {})},
                                                            {destination(3, {}), destination(3, {})}},
                    false, {}, 0, {}, true},
        OutcomeCase{"one photo failing in both destinations", 2, {{destination(2, {A}), destination(2, {A})}},
                    false, {}, 1, {}, false},
        OutcomeCase{"one photo in each destination", 2, {{destination(2, {A}), destination(2, {B})}},
                    false, {}, 2, {}, false},
        OutcomeCase{"one name from two card folders", 2, {{destination(2, {A, A_OTHER_FOLDER})}},
                    false, {}, 2, {}, false},
        OutcomeCase{"the card stopping in the second jornada", 20,
                    {{destination(4, {})}, {destination(4, {B}, 3)}}, false, {}, 13, 7, false},
        OutcomeCase{"cancelled", 5, {{destination(2, {})}}, true, {}, 0, {}, false},
        OutcomeCase{"card read errors", 2, {{destination(2, {})}}, false, {true, {}}, 0, {}, false},
        OutcomeCase{"videos left on the card", 2, {{destination(2, {})}}, false, {false, {2, 180'000'000}}, 0, {},
                    true}),
    test::NamedByWhat());

}  // namespace
}  // namespace quenlix
