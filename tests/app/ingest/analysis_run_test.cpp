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

// Two days by file time; A2's EXIF date puts it on the second day, so the
// EXIF grouping differs from the file times'.
const std::vector<CardPhoto> A2_SHOT_THE_NEXT_DAY = {{"A1.JPG", "2026-05-13 10:00:00", "2026:05:13 10:00:00"},
                                                     {"A2.JPG", "2026-05-13 10:10:00", "2026:05:14 09:55:00"},
                                                     {"B1.JPG", "2026-05-14 10:00:00", "2026:05:14 10:00:00"},
                                                     {"B2.JPG", "2026-05-14 10:10:00", "2026:05:14 10:10:00"}};

TEST_F(AnalysisTest, ReusesTheExifDatesWhileThePhotoCountStaysTheSame) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start(A2_SHOT_THE_NEXT_DAY);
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

// Another card under the same volume name with as many photos, or the same
// card with its photos changed, is not dated by the first one's stored
// EXIF dates: they serve only files of the same path, size and time.
TEST_F(AnalysisTest, StoredExifDatesServeOnlyTheFilesTheyDated) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start({{"IMG_0001.JPG", "2026-05-13 10:00:00", "2026:05:13 10:00:00"},
         {"IMG_0002.JPG", "2026-05-13 10:10:00", "2026:05:14 09:55:00"}});
  ASSERT_NE(analyze(), nullptr);
  ASSERT_TRUE(wait_for_exif_passes());

  // The second card: the same names and count, other photos of another day.
  std::filesystem::remove_all(card / "DCIM");
  make_card(card, {{"IMG_0001.JPG", "2026-06-02 18:00:00", "2026:06:02 18:00:00"},
                   {"IMG_0002.JPG", "2026-06-02 18:05:00", "2026:06:02 18:05:00"}});
  AnalysisWindow* second = analyze();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->orden().size(), 1u);
  EXPECT_EQ(second->orden().front().photos.front().dt_source, DateSource::mtime) << "the first card's dates";
  EXPECT_EQ(parts_of(second->orden().front().start()).month, 6);
  ASSERT_TRUE(wait_for_exif_passes());
  EXPECT_EQ(log_lines().back(), VERIFIED) << "a pass of its own";

  // The same card with one photo rewritten (its size and time change).
  make_card(card, {{"IMG_0002.JPG", "2026-06-02 18:06:00", "2026:06:03 09:00:00"}});
  AnalysisWindow* third = analyze();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->orden().front().photos.front().dt_source, DateSource::mtime);
  ASSERT_TRUE(wait_for_exif_passes());
  EXPECT_EQ(log_lines().back(), DIFFERS);
}

// An exiftool that reads no date (broken, hanging, or the photos carry
// none) verifies nothing: the file times it fell back to are not the EXIF
// grouping, and are not kept as one.
TEST_F(AnalysisTest, APassThatReadsNoExifDateSaysSoAndKeepsNothing) {
  TempDir logs;
  const std::filesystem::path runs = logs / "runs";
  FakeExiftool fake("case \"$*\" in *-fast2*-DateTimeOriginal*) echo run >> '" + runs.string() +
                    "'; echo 'Error: garbage';; esac");
  options.locate_exiftool = fake.locator();
  start(THREE_JORNADAS);
  ASSERT_NE(analyze(), nullptr);
  ASSERT_TRUE(pump_until([&] { return log_lines().contains(NO_EXIF); }));
  ASSERT_NE(analyze(), nullptr);
  ASSERT_TRUE(pump_until([&] { return log_lines().count(NO_EXIF) == 2; })) << "no dates were kept: a second pass";
  EXPECT_EQ(log_lines().count(VERIFIED), 0);
  EXPECT_EQ(std::ranges::count(read_file(runs), '\n'), 2);
}

// A pass that dates some photos by EXIF says how many, then compares.
TEST_F(AnalysisTest, APassThatReadsSomeExifDatesSaysHowMany) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start({{"A1.JPG", "2026-05-13 10:00:00", "2026:05:13 10:00:00"},
         {"A2.JPG", "2026-05-13 10:10:00", ""},
         {"B1.JPG", "2026-05-14 10:00:00", "2026:05:14 10:00:00"}});
  ASSERT_NE(analyze(), nullptr);
  ASSERT_TRUE(wait_for_exif_passes());
  const QStringList lines = log_lines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[lines.size() - 2],
            QStringLiteral("⚠ Solo 2 de 3 fotos tienen fecha EXIF: las demás siguen con su fecha de archivo."));
  EXPECT_EQ(lines.back(), VERIFIED);
}

// The quenlix-exif helper dates the pass by itself when exiftool is missing,
// as exiftool would have.
TEST_F(AnalysisTest, TheExifHelperAloneDatesThePassWithoutExiftool) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed to write the photos' dates";
  options.locate_exiftool = NoExiftool{}.locator();
  options.locate_exif_helper = [] { return std::optional<std::filesystem::path>(QUENLIX_EXIF_HELPER); };
  start(A2_SHOT_THE_NEXT_DAY);
  ASSERT_NE(analyze(), nullptr);
  ASSERT_TRUE(pump_until([&] { return verification_lines() == 1; }));
  EXPECT_EQ(log_lines().back(), DIFFERS);
  AnalysisWindow* second = analyze(false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->orden().front().photos.front().dt_source, DateSource::exif);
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
