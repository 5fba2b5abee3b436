// Capture dates for a card of 20,000 raws and JPEGs read from the page cache:
// scan_exif through the quenlix-exif helper (and exiftool for what the
// helper leaves), against scan_exif through exiftool alone, the way dating
// went before the helper, both with one worker per core. The card is made of
// copies of the camera samples and raw templates of the shared fixtures,
// each given a capture time with a fraction of a second by exiftool first.
//
// Usage: exif_card_bench [files]

#include "bench/bench_util.h"
#include "core/base/paths.h"
#include "core/card/exif.h"
#include "core/card/exif_helper.h"
#include "core/process/exiftool.h"
#include "core/process/process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

constexpr double GOAL_SECONDS = 2.0;

// The fixtures that exiftool can give a capture time, so given, in `dir`.
std::vector<fs::path> make_seeds(const fs::path& dir, const fs::path& et) {
  std::vector<fs::path> seeds;
  std::error_code ec;
  for (const char* folder : {"camera-samples", "raw-templates"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(QUENLIX_FIXTURES_DIR) / folder, ec)) {
      if (entry.path().extension() == ".md") continue;
      const fs::path seed = dir / (std::string(folder) + "_" + entry.path().filename().string());
      fs::copy_file(entry.path(), seed);
      // Written in the EXIF directories only, as cameras write them: unqualified,
      // exiftool would also add an XMP date to a CR3.
      const auto tagged = run_process({et.string(), "-q", "-m", "-overwrite_original",
                                       "-EXIF:DateTimeOriginal=2026:05:15 10:" + std::to_string(10 + seeds.size()) +
                                           ":00",
                                       "-EXIF:SubSecTimeOriginal=" + std::to_string(seeds.size() + 1), seed.string()},
                                      {}, std::chrono::seconds(60));
      if (tagged.finished() && tagged.exit_code == 0) seeds.push_back(seed);
    }
  }
  return seeds;
}

// `count` copies of the seeds in turn, 1,000 to a camera folder.
std::vector<fs::path> make_card(const fs::path& card, const std::vector<fs::path>& seeds, int count) {
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) {
    const fs::path& seed = seeds[static_cast<std::size_t>(i) % seeds.size()];
    const fs::path folder = card / "DCIM" / std::to_string(100 + i / 1000);
    fs::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d", i);
    files.push_back(folder / (name + seed.extension().string()));
    fs::copy_file(seed, files.back());
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const auto et = exiftool_path(resource_dir());
  const fs::path helper = QUENLIX_EXIF_HELPER;
  if (!et || !fs::exists(helper) || !fs::is_directory(fs::path(QUENLIX_FIXTURES_DIR))) {
    std::puts("exif_card_bench: needs exiftool, the quenlix-exif helper and the shared fixtures");
    return 1;
  }
  const bench::ScratchDir scratch("quenlix_exif_card_");
  fs::create_directory(scratch.path() / "seeds");
  const auto seeds = make_seeds(scratch.path() / "seeds", *et);
  if (seeds.empty()) return 1;
  const auto files = make_card(scratch.path() / "card", seeds, count);
  std::printf("%d files: copies of %zu fixtures (", count, seeds.size());
  for (const auto& seed : seeds) std::printf(" %s", seed.filename().string().c_str());
  std::printf(" ), in the page cache\n");

  const HelperDates helper_alone = detail::read_helper_dates(helper, seeds);
  std::printf("the helper leaves %zu of the %zu fixtures to exiftool:", helper_alone.unread.size(), seeds.size());
  for (const auto& file : helper_alone.unread) std::printf(" %s", file.filename().string().c_str());
  std::printf("\n%u cores, load %.2f at the start\n", std::thread::hardware_concurrency(), bench::load_average());

  const auto all_exif = [](const std::vector<PhotoFile>& photos) {
    return std::all_of(photos.begin(), photos.end(), [](const auto& p) { return p.dt_source == DateSource::exif; });
  };
  bool dated = true;
  const auto with = [&](const std::optional<fs::path>& the_helper) {
    dated = dated && all_exif(scan_exif(et, files, {}, EXIF_BATCH_FILES, EXIF_BATCH_TIMEOUT, {}, exif_workers(),
                                        the_helper));
  };
  scan_exif(std::nullopt, files);  // every file's status read once, as a card's listing would have
  const double ours = bench::best_seconds(3, [&] { with(helper); });
  const double before = bench::best_seconds(1, [&] { with(std::nullopt); });
  std::printf("load %.2f at the end\n", bench::load_average());
  if (!dated) {
    std::puts("exif_card_bench: a file was not dated by EXIF");
    return 1;
  }
  std::printf("dates of %d raws and JPEGs: quenlix-exif first %.2f s (goal within %.0f s), exiftool alone %.2f s, "
              "ratio %.3f\n",
              count, ours, GOAL_SECONDS, before, ours / before);
  return 0;
}
