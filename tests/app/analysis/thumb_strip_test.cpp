// Thumbnail strips: which photos they show, and their previews arriving
// through the queue, also after their window has closed.

#include "app/analysis/thumb_strip.h"
#include "app/viewer/culling_viewer.h"
#include "core/preview/preview_loader.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"
#include "tests/app/analysis_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The strip's photo positions for a jornada of n photos.
struct StripCase {
  std::size_t n;
  std::vector<std::size_t> indices;
};

class StripIndicesTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripIndicesTest, SamplesEvenlyFromTheFirstPhoto) {
  EXPECT_THAT(strip_indices(GetParam().n, THUMB_N), ElementsAreArray(GetParam().indices));
}

INSTANTIATE_TEST_SUITE_P(Table, StripIndicesTest,
                         ::testing::Values(StripCase{1, {0}}, StripCase{3, {0, 1, 2}},
                                           StripCase{6, {0, 1, 2, 3, 4, 5}}, StripCase{7, {0, 1, 2, 3, 4, 5}},
                                           StripCase{11, {0, 2, 4, 6, 8, 10}}, StripCase{12, {0, 2, 4, 6, 8, 10}},
                                           StripCase{16, {0, 3, 6, 9, 12, 15}},
                                           StripCase{100, {0, 19, 38, 57, 76, 95}}),
                         [](const auto& info) { return "photos_" + std::to_string(info.param.n); });

// Returns once every entry queued in the loader before this call has been
// handled, completion included: one blocking entry per worker at the back
// of the queue can only all be running when every worker is done with
// whatever came before. Each blocking entry names a photo of its own under
// `folder` (none of them exists; their results are ignored): requests for
// one photo would share one worker.
void wait_for_loader_idle(PreviewLoader& loader, const fs::path& folder, int workers = WORKERS) {
  struct Barrier {
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
  };
  auto barrier = std::make_shared<Barrier>();
  for (int i = 0; i < workers; ++i) {
    loader.request(folder / ("idle-" + std::to_string(i) + ".JPG"), [barrier, workers](auto) {
      std::unique_lock lock(barrier->mutex);
      ++barrier->arrived;
      barrier->cv.notify_all();
      barrier->cv.wait_for(lock, std::chrono::seconds(30), [&] { return barrier->arrived >= workers; });
    }, false);
  }
  std::unique_lock lock(barrier->mutex);
  ASSERT_TRUE(barrier->cv.wait_for(lock, std::chrono::seconds(60), [&] { return barrier->arrived >= workers; }))
      << "the preview loader did not finish its queue";
}

std::vector<CardPhoto> one_jornada_of(int n) {
  std::vector<CardPhoto> photos;
  for (int i = 0; i < n; ++i) {
    char name[16], time[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
    std::snprintf(time, sizeof time, "2026-05-15 10:%02d:00", i);
    photos.push_back({name, time, ""});
  }
  return photos;
}

TEST_F(AnalysisTest, ClosingAWindowWhileItsThumbnailsLoadLeavesThemToTheCache) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  start(one_jornada_of(7));
  const auto grupos = group_jornadas(scan_fast(find_photo_files(card)));
  QPointer<QWidget> first = window->show_analisis(grupos, archive);
  ASSERT_EQ(first->findChildren<ThumbStrip*>().size(), 1u);
  EXPECT_EQ(first->findChild<ThumbStrip*>()->cell_count(), 6u);
  close(first);
  ASSERT_TRUE(first.isNull());

  const std::vector<fs::path> shown(paths.begin(), paths.begin() + 6);
  ASSERT_TRUE(pump_until([&] {
    return std::all_of(shown.begin(), shown.end(), [&](const fs::path& p) { return session().loader().cached(p); });
  })) << "the closed window's previews still land in the cache";
  wait_for_loader_idle(session().loader(), paths.front().parent_path());
  session().poll_queue();  // the closed window's renders find no cell
  EXPECT_THAT(log_lines().filter(QStringLiteral("⚠ Error")), IsEmpty());

  // Cached previews are drawn at the next poll, not while the window is built.
  QWidget* second = window->show_analisis(grupos, archive);
  auto* strip = second->findChild<ThumbStrip*>();
  ASSERT_NE(strip, nullptr);
  const auto previews_shown = [strip] {
    std::vector<bool> shown;
    for (std::size_t cell = 0; cell < strip->cell_count(); ++cell) shown.push_back(strip->has_preview(cell));
    return shown;
  };
  EXPECT_EQ(previews_shown(), std::vector<bool>(6, false));
  session().poll_queue();
  EXPECT_EQ(previews_shown(), std::vector<bool>(6, true));
}

// Four RAW+JPEG pairs and a lone JPEG: nine files, five photos. The raws
// here hold no preview of their own, so every cell shows a JPEG.
TEST_F(AnalysisTest, AStripSamplesPhotosSoAPairTakesOneCellShownFromItsJpeg) {
  if (!exiftool_available()) GTEST_SKIP() << "exiftool is not installed";
  std::vector<CardPhoto> photos;
  for (int i = 1; i <= 4; ++i) {
    const std::string time = "2026-05-15 10:0" + std::to_string(i) + ":00";
    photos.push_back({"IMG_000" + std::to_string(i) + ".CR3", time, ""});
    photos.push_back({"IMG_000" + std::to_string(i) + (i % 2 ? ".JPG" : ".jpeg"), time, ""});
  }
  photos.push_back({"IMG_0005.JPG", "2026-05-15 10:05:00", ""});
  start(photos);
  AnalysisWindow* analysis = analyze(false);
  ASSERT_NE(analysis, nullptr);
  EXPECT_TRUE(analysis->findChild<QCheckBox*>()->text().contains(QStringLiteral("9 fotos"))) << "the row counts files";
  auto* strip = analysis->findChild<ThumbStrip*>();
  ASSERT_EQ(strip->cell_count(), 5u);
  EXPECT_TRUE(pump_until([&] {
    for (std::size_t cell = 0; cell < strip->cell_count(); ++cell)
      if (!strip->has_preview(cell)) return false;
    return true;
  }));

  QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(3 * (THUMB_SIZE.width() + ThumbStrip::SPACING) + 10, 10));
  auto* viewer = window->findChild<CullingViewer*>();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->idx(), 3u);
  EXPECT_EQ(viewer->findChild<QLabel*>(QStringLiteral("lbl_pos"))->text(),
            QStringLiteral("IMG_0004.CR3 + JPEG   ·   4 / 5"));
}

}  // namespace
}  // namespace quenlix::test
