// scan_exif over 2,000 small dated JPEGs against one plain exiftool run over
// the same files asking for the same two tags: through the quenlix-exif
// helper of this build, which reads them all, and by exiftool alone, as
// dating went before the helper; both with one worker per core.

#include "bench/bench_util.h"
#include "core/card/exif.h"
#include "core/process/exiftool.h"
#include "core/base/paths.h"
#include "core/process/process.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

constexpr int FILES = 2000;
constexpr int RUNS = 5;

// A 64 × 48 JPEG with a capture date, copied FILES times into `dir`.
std::vector<fs::path> make_dated_jpegs(const fs::path& dir, const fs::path& et) {
  const fs::path seed = dir / "seed.jpg";
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(QColor(120, 80, 40));
  if (!image.save(QString::fromStdString(seed.string()), "JPEG", 85)) return {};
  const RunResult tagged = run_process(
      {et.string(), "-overwrite_original", "-DateTimeOriginal=2026:05:15 10:00:00", "-CreateDate=2026:05:15 10:00:00",
       "-SubSecTimeOriginal=42", seed.string()},
      {}, std::chrono::seconds(60));
  if (tagged.exit_code != 0) return {};
  std::vector<fs::path> files;
  for (int i = 0; i < FILES; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    files.push_back(dir / name);
    fs::copy_file(seed, files.back());
  }
  fs::remove(seed);
  return files;
}

}  // namespace

int main() {
  const auto et = exiftool_path(resource_dir());
  if (!et) {
    std::puts("exif_bench: exiftool is not installed");
    return 1;
  }
  const bench::ScratchDir scratch("quenlix_exif_bench_");
  const std::vector<fs::path> files = make_dated_jpegs(scratch.path(), *et);

  int status = 1;
  if (!files.empty()) {
    std::vector<std::string> peer_argv{et->string(), "-json", "-fast2", "-n", "-DateTimeOriginal", "-CreateDate",
                                        "-SubSecTimeOriginal", "-SubSecTimeDigitized"};
    for (const auto& f : files) peer_argv.push_back(f.string());

    // Interleaved, so every side sees the same load on a busy machine.
    std::printf("%u cores, load %.2f at the start\n", std::thread::hardware_concurrency(), bench::load_average());
    bool all_exif = true;
    const auto dated = [&](const std::optional<fs::path>& helper) {
      const auto photos = scan_exif(et, files, {}, EXIF_BATCH_FILES, EXIF_BATCH_TIMEOUT, {}, exif_workers(), helper);
      all_exif = all_exif && photos.size() == files.size() &&
                 std::all_of(photos.begin(), photos.end(), [](const auto& p) { return p.dt_source == DateSource::exif; });
    };
    // Wall-clock seconds of one side, and the CPU seconds of its exiftool runs.
    const auto timed = [](const std::function<void()>& side) {
      const double cpu = bench::children_cpu_seconds();
      const double wall = bench::best_seconds(1, side);
      return std::pair(wall, bench::children_cpu_seconds() - cpu);
    };
    double with_helper = 1e9, exiftool_alone = 1e9, peer = 1e9;
    for (int run = 0; run < RUNS; ++run) {
      const auto [h, h_cpu] = timed([&] { dated(fs::path(QUENLIX_EXIF_HELPER)); });
      const auto [x, x_cpu] = timed([&] { dated(std::nullopt); });
      const auto [e, e_cpu] = timed([&] { run_process(peer_argv, {}, std::chrono::seconds(600)); });
      std::printf("round %d: helper %.3f s, exiftool alone %.3f s, peer %.3f s; children's CPU %.3f, %.3f, %.3f s; "
                  "load %.2f\n",
                  run + 1, h, x, e, h_cpu, x_cpu, e_cpu, bench::load_average());
      with_helper = std::min(with_helper, h);
      exiftool_alone = std::min(exiftool_alone, x);
      peer = std::min(peer, e);
    }

    if (all_exif) {
      const std::string workers = std::to_string(exif_workers()) + " workers";
      bench::report("scan_exif, 2000 dated JPEGs, quenlix-exif, " + workers + " vs one exiftool run", with_helper,
                    peer, 0.15);
      bench::report("scan_exif, 2000 dated JPEGs, exiftool alone, " + workers + " vs one exiftool run",
                    exiftool_alone, peer, 0);
      status = 0;
    } else {
      std::puts("exif_bench: scan_exif did not date every file by EXIF");
    }
  }
  return status;
}
