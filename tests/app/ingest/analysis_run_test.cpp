// The Analyze run: listing and grouping, the EXIF pass with its verdict, and
// the EXIF dates kept for the next run of the same card.

#include "tests/app/analysis_fixture.h"
#include "tests/support/fake_exiftool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <gmock/gmock.h>
#include <string>

namespace quenlix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(AnalysisTest, ASourceWithoutPhotosOpensNoWindow) {
  MainWindow& made = start({});
  made.mode_analizar();
  ASSERT_TRUE(wait_idle());
  EXPECT_THAT(made.findChildren<AnalysisWindow*>(), IsEmpty());
  EXPECT_THAT(log_from(QStringLiteral("Analizando")),
              ElementsAre(QStringLiteral("Analizando %1…").arg(to_qstring(card)),
                          QStringLiteral("No se encontraron fotos en el origen.")));
}

// EXIF dates against file times. The file times make two jornadas, A (13th)
// and B (14th), of two photos each.
struct ExifCase {
  const char* name;
  std::vector<CardPhoto> photos;
  QString verdict;
};

class ExifCheckTest : public AnalysisTest, public ::testing::WithParamInterface<ExifCase> {};

TEST_P(ExifCheckTest, ComparesTheExifGroupingWithTheShownOne) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start(GetParam().photos);
  AnalysisWindow* analysis = analyze();
  ASSERT_NE(analysis, nullptr);
  ASSERT_TRUE(pump_until([&] { return verification_lines() == 1; }));
  EXPECT_EQ(log_lines().back(), GetParam().verdict);
  EXPECT_EQ(analysis->orden().size(), 2u) << "the open window keeps the grouping by file times";
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ExifCheckTest,
    ::testing::Values(
        // A's second photo was really taken on the 14th: it moves into B.
        ExifCase{"photo_moves_between_jornadas",
                 {{"A1.JPG", "2026-05-13 10:00:00", "2026:05:13 10:00:00"},
                  {"A2.JPG", "2026-05-13 10:10:00", "2026:05:14 09:55:00"},
                  {"B1.JPG", "2026-05-14 10:00:00", "2026:05:14 10:00:00"},
                  {"B2.JPG", "2026-05-14 10:10:00", "2026:05:14 10:10:00"}},
                 DIFFERS},
        // The camera clock ran two hours behind: start times shift, groups stay.
        ExifCase{"start_times_shift",
                 {{"A1.JPG", "2026-05-13 10:00:00", "2026:05:13 08:00:00"},
                  {"A2.JPG", "2026-05-13 10:10:00", "2026:05:13 08:10:00"},
                  {"B1.JPG", "2026-05-14 10:00:00", "2026:05:14 08:00:00"},
                  {"B2.JPG", "2026-05-14 10:10:00", "2026:05:14 08:10:00"}},
                 VERIFIED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalysisTest, ReusesTheExifDatesWhileThePhotoCountStaysTheSame) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start({{"A1.JPG", "2026-05-13 10:00:00", "2026:05:13 10:00:00"},
         {"A2.JPG", "2026-05-13 10:10:00", "2026:05:14 09:55:00"},
         {"B1.JPG", "2026-05-14 10:00:00", "2026:05:14 10:00:00"},
         {"B2.JPG", "2026-05-14 10:10:00", "2026:05:14 10:10:00"}});
  ASSERT_NE(analyze(), nullptr);
  ASSERT_TRUE(pump_until([&] { return verification_lines() == 1; }));
  EXPECT_TRUE(log_lines().filter(QStringLiteral("EXIF ")).size() > 0) << "the first pass reports its progress";

  // Same folder, same count: the stored EXIF grouping at once, no pass.
  AnalysisWindow* second = analyze(false);
  ASSERT_NE(second, nullptr);
  std::vector<std::size_t> counts;
  for (const auto& jornada : second->orden()) counts.push_back(jornada.count());
  EXPECT_THAT(counts, ElementsAre(3u, 1u));
  EXPECT_EQ(second->orden().front().photos.front().dt_source, DateSource::exif);
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_THAT(log_from(QStringLiteral("Analizando")),
              ElementsAre(QStringLiteral("Analizando %1…").arg(to_qstring(card)),
                          QStringLiteral("4 fotos → 2 jornadas.")));

  // One more photo: the count differs, so file times again and a new pass.
  make_card(card, {{"C1.JPG", "2026-05-16 10:00:00", ""}});
  AnalysisWindow* third = analyze();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->orden().back().count(), 2u) << "grouped by file times again";
  ASSERT_TRUE(pump_until([&] { return verification_lines() == 2; }));
  const QStringList third_run = log_from(QStringLiteral("Analizando"));
  EXPECT_EQ(third_run[1], QStringLiteral("5 fotos → 3 jornadas."));
  EXPECT_EQ(third_run.back(), DIFFERS);
}

// The preview loader starts with the press, not when the window first asks:
// its cache folder is there before any event runs, and by the time the
// window is up its three exiftool processes have started, so "Ver fotos"
// finds them running.
TEST_F(AnalysisTest, ThePressStartsThePreviewLoaderAndItsExiftoolProcesses) {
  TempDir logs;
  const std::filesystem::path starts = logs / "starts";
  FakeExiftool fake("case \"$*\" in *-stay_open*) echo $$ >> '" + starts.string() +
                    "'; exec sleep 900;; esac");
  options.locate_exiftool = fake.locator();
  start(THREE_JORNADAS);
  const auto cache_folders = [&] {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      count += entry.path().filename().string().starts_with(PREVIEW_FOLDER_PREFIX);
    return count;
  };
  ASSERT_EQ(cache_folders(), 0u);

  window->mode_analizar();
  EXPECT_EQ(cache_folders(), 1u);

  ASSERT_TRUE(pump_until([&] { return !window->findChildren<AnalysisWindow*>().isEmpty(); }));
  EXPECT_TRUE(pump_until([&] { return std::ranges::count(read_file(starts), '\n') == WORKERS; }))
      << read_file(starts);
}

// The EXIF pass's exiftool never answers; the photos are JPEGs, so nothing
// else needs the program. Closing the program must not wait for the run's
// time-out, and must leave no exiftool behind.
TEST_F(AnalysisTest, ClosingDuringTheExifPassEndsItsExiftoolRun) {
  TempDir logs;
  const std::filesystem::path pids = logs / "pids";
  FakeExiftool fake("case \"$*\" in *-fast2*) echo $$ >> '" + pids.string() + "'; exec sleep 900;; esac");
  options.locate_exiftool = fake.locator();
  start(THREE_JORNADAS);
  ASSERT_NE(analyze(), nullptr);
  ASSERT_TRUE(pump_until([&] { return !read_file(pids).empty(); }));

  window.reset();

  const pid_t pid = static_cast<pid_t>(std::stol(read_file(pids)));
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "exiftool " << pid << " is still there";
}

}  // namespace
}  // namespace quenlix::test
