// From a cursor move to the info line, for photos not yet queried: the photo
// info worker, whose stay-open exiftool is running (as a moment after a
// viewer opens), against one exiftool run with read_photo_info's arguments
// per photo, over the camera samples and raw templates of the fixtures.

#include "bench/bench_util.h"
#include "core/card/exif.h"
#include "core/process/exiftool.h"
#include "core/info/info_line.h"
#include "core/base/paths.h"
#include "core/info/photo_info_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

constexpr int ROUNDS = 7;

std::vector<fs::path> fixture_photos() {
  const fs::path fixtures = resource_dir() / ".." / "shared" / "fixtures";
  std::vector<fs::path> photos;
  for (const char* folder : {"camera-samples", "raw-templates"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fixtures / folder, ec))
      if (entry.path().extension() != ".md") photos.push_back(entry.path());
  }
  std::sort(photos.begin(), photos.end());
  return photos;
}

// The info line of `photo` through the worker, from the request to the
// line's text.
std::string line_through(PhotoInfoWorker& worker, const fs::path& photo) {
  std::promise<std::string> line;
  std::future<std::string> ready = line.get_future();
  worker.request(photo, [&line](PhotoInfo info) { line.set_value(info_line_text(info)); });
  return ready.get();
}

}  // namespace

int main() {
  const ExiftoolLocator locate = [] { return exiftool_path(resource_dir()); };
  const std::vector<fs::path> photos = fixture_photos();
  const auto exiftool = locate();
  if (!exiftool || photos.empty()) {
    std::puts("photo_info_bench: needs exiftool and ../shared/fixtures; skipped");
    return 1;
  }

  PhotoInfoWorker worker(locate);
  // Each photo once, untimed: the stay-open process is up and has loaded
  // what it needs, and both roads must give the same line.
  for (const auto& photo : photos) {
    if (line_through(worker, photo) != info_line_text(read_photo_info(exiftool, photo))) {
      std::printf("photo_info_bench: the worker and a one-shot run differ for %s\n", photo.c_str());
      return 1;
    }
  }

  // Alternating rounds, so both sides meet the same load on a shared machine.
  double ours = 1e9, peer = 1e9;
  for (int round = 0; round < ROUNDS; ++round) {
    ours = std::min(ours, bench::best_seconds(1, [&] {
                      for (const auto& photo : photos) line_through(worker, photo);
                    }));
    peer = std::min(peer, bench::best_seconds(1, [&] {
                      for (const auto& photo : photos) info_line_text(read_photo_info(exiftool, photo));
                    }));
  }
  bench::report(
      "info line for " + std::to_string(photos.size()) + " photos not yet queried: worker vs one exiftool run each",
      ours, peer, 0.2);
  return 0;
}
