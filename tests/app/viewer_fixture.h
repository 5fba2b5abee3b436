#pragma once
// Viewers on made-up jornadas, fed by a stand-in for the preview loader that
// the test answers when it chooses.

#include "app/services/session.h"
#include "app/viewer/culling_viewer.h"
#include "app/viewer/preview_source.h"
#include "core/base/datetime.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/test_jpegs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlix::test {

// Answers `cached` from its own map, and keeps each request until the test
// answers it; completions run on the test's thread, which is as good as a
// loader thread for callers that only post to the queue.
class FakePreviews : public PreviewSource {
 public:
  std::optional<std::filesystem::path> cached(const std::filesystem::path& photo) const override {
    const auto it = cache.find(photo.string());
    return it == cache.end() ? std::nullopt : std::optional(it->second);
  }
  void request(const std::filesystem::path& photo, PreviewLoader::Completion done) override {
    requests.emplace_back(photo, std::move(done));
    ++asked[photo.string()];
  }
  void prefetch(const std::vector<std::filesystem::path>& photos) override { prefetches.push_back(photos); }

  // Calls the completions of every request for `photo` still open.
  void answer(const std::filesystem::path& photo, std::optional<std::filesystem::path> file) {
    auto open = std::move(requests);
    requests.clear();
    for (auto& [path, done] : open)
      if (path == photo)
        done(file);
      else
        requests.emplace_back(path, std::move(done));
  }

  std::map<std::string, std::filesystem::path> cache;  // photo → cache file
  std::vector<std::pair<std::filesystem::path, PreviewLoader::Completion>> requests;
  std::map<std::string, int> asked;  // requests made, per photo
  std::vector<std::vector<std::filesystem::path>> prefetches;
};

// Photos with these names under /card/DCIM/100TEST, a second apart in the
// given order from 15 May 2026 at 10:00. The files need not exist.
inline Jornada jornada_named(const std::vector<std::string>& names) {
  Jornada jornada;
  for (std::size_t i = 0; i < names.size(); ++i)
    jornada.photos.push_back({std::filesystem::path("/card/DCIM/100TEST") / names[i],
                              make_datetime({2026, 5, 15, 10, 0, static_cast<int>(i), 0}), 1000, DateSource::mtime});
  return jornada;
}

// Shows a viewer as the window in front. Its keys are shortcuts of the
// window, which act only in the active window, as a keyboard's keys do; the
// offscreen platform makes a window active only once its events are handled.
inline void show_in_front(QWidget* viewer) {
  viewer->show();
  QApplication::setActiveWindow(viewer);
}

// A viewer's widgets, by the names the window gives them.
template <typename Widget = QLabel>
Widget* part(CullingViewer* viewer, const char* name) {
  return viewer->findChild<Widget*>(QString::fromLatin1(name));
}
inline QString text_of(CullingViewer* viewer, const char* name) { return part(viewer, name)->text(); }
inline QString button_text(CullingViewer* viewer, const char* name) { return part<QPushButton>(viewer, name)->text(); }

class ViewerTest : public MainWindowTest {
 protected:
  void SetUp() override { make_window(); }

  // n photos IMG_0001.CR3, IMG_0002.CR3… under `folder`, a minute apart
  // from 15 May 2026 at 10:00. The files need not exist.
  static Jornada jornada_of(std::size_t n, const std::string& folder = "/card/DCIM/100TEST") {
    Jornada jornada;
    for (std::size_t i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04zu.CR3", i + 1);
      const DateParts parts{2026, 5, 15, 10 + static_cast<int>(i / 60), static_cast<int>(i % 60), 0, 0};
      jornada.photos.push_back({std::filesystem::path(folder) / name, make_datetime(parts), 1000, DateSource::mtime});
    }
    return jornada;
  }

  CullingViewer* open(const Jornada& jornada, std::optional<std::size_t> start_at = std::nullopt) {
    auto* viewer = new CullingViewer(
        window.get(), session(), jornada, [] { return QString(); }, dir / "archivo", start_at, previews, dialogs);
    show_in_front(viewer);
    return viewer;
  }

  // Gives the photo a cached preview: a width × height JPEG.
  void cache(const std::filesystem::path& photo, int width = 300, int height = 200) {
    const auto file = dir / "cache" / (photo.filename().string() + ".jpg");
    write_file(file, marked_jpeg(width, height));
    previews->cache[photo.string()] = file;
  }
  void cache_all(const Jornada& jornada) {
    for (const auto& photo : jornada.photos) cache(photo.path);
  }

  static void close(QWidget* viewer) {
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Runs the queue's pending messages, as its next poll would.
  void poll() { session().poll_queue(); }

  nlohmann::ordered_json& cfg() { return session().settings().values(); }

  std::shared_ptr<FakePreviews> previews = std::make_shared<FakePreviews>();
};

}  // namespace quenlix::test
