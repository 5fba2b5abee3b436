// How the frames of a burst rank: words for the info line and the header
// once the whole burst is measured, and the order frames are measured in.

#include "app/viewer/burst_ranking.h"

#include "core/base/datetime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Photos A… at the given seconds past 10:00; a burst is under 2 s apart.
std::vector<PhotoEntry> entries_at(const std::vector<double>& seconds) {
  std::vector<PhotoFile> photos;
  for (std::size_t i = 0; i < seconds.size(); ++i)
    photos.push_back({fs::path("/card") / (std::string(1, char('A' + i)) + ".CR3"),
                      make_datetime({2026, 5, 15, 10, 0, 0, 0}) +
                          std::chrono::microseconds(static_cast<long long>(seconds[i] * 1e6)),
                      1000, DateSource::exif});
  return photo_entries(photos);
}

class RankingTest : public ::testing::Test {
 protected:
  // A lone frame, a burst of three (1, 2, 3), a lone frame, a burst of two (5, 6).
  const std::vector<PhotoEntry> entries = entries_at({0, 10, 10.3, 10.6, 20, 30, 31});
  const BurstRanking ranking{entries};
  SharpnessStore measures;

  void measured(std::size_t i, std::optional<double> value, bool centre = false) {
    measures.store(entries[i].file.path, Sharpness{value, centre});
  }
};

TEST_F(RankingTest, NothingShowsUntilTheWholeBurstIsMeasured) {
  measured(1, 0.5);
  measured(2, 1.0);
  EXPECT_FALSE(ranking.sharpest(1, measures));
  EXPECT_EQ(ranking.info_words(2, measures), QString());
  EXPECT_EQ(ranking.header_words(2, measures), QString());
  measured(3, 0.25, true);
  EXPECT_EQ(ranking.sharpest(1, measures), 2u);
  EXPECT_EQ(ranking.info_words(1, measures), QStringLiteral("nitidez 50 %"));
  EXPECT_EQ(ranking.info_words(2, measures), QStringLiteral("nitidez 100 %"));
  EXPECT_EQ(ranking.info_words(3, measures), QStringLiteral("nitidez 25 % (centro)"));
  EXPECT_EQ(ranking.header_words(2, measures), QStringLiteral("◆ la más nítida de 3"));
  EXPECT_EQ(ranking.header_words(1, measures), QString());
}

TEST_F(RankingTest, AFrameOutsideABurstShowsNothing) {
  measured(0, 1.0);
  EXPECT_FALSE(ranking.burst_of(0));
  EXPECT_FALSE(ranking.sharpest(0, measures));
  EXPECT_EQ(ranking.info_words(0, measures), QString());
  EXPECT_EQ(ranking.burst_of(6), (Burst{5, 2}));
}

TEST_F(RankingTest, AFrameThatCouldNotBeDecodedRanksTheOthersAndShowsNothing) {
  measured(5, std::nullopt);
  measured(6, 0.3);
  EXPECT_EQ(ranking.sharpest(5, measures), 6u);
  EXPECT_EQ(ranking.info_words(5, measures), QString());
  EXPECT_EQ(ranking.info_words(6, measures), QStringLiteral("nitidez 100 %"));
}

TEST_F(RankingTest, MeasuresTheCursorsBurstFromTheCursorOutThenTheNearestBurst) {
  EXPECT_THAT(ranking.to_measure(2, measures), ElementsAre(2, 3, 1, 5, 6));
  EXPECT_THAT(ranking.to_measure(4, measures), ElementsAre(5, 6, 3, 2, 1)) << "between two bursts: the next";
  measured(5, 0.1);
  EXPECT_THAT(ranking.to_measure(6, measures), ElementsAre(6, 3, 2, 1));
}

}  // namespace
}  // namespace quenlix
