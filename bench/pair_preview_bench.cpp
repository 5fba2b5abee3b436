// Previews for a card shot RAW+JPEG: N moments, each a raw with a
// 6000 × 4000 embedded preview and a 6000 × 4000 camera JPEG of the same
// name. The viewer now shows each moment once, from its JPEG; before pairs
// it showed the raw and the JPEG as two photos, so getting through the card
// made the cache ready for both. Both are timed through a fresh loader and
// cache folder, taking turns so a change in the machine's load falls on
// both; then one preview per moment, the JPEG against the raw's embedded one.
//
//   build/bench/pair_preview_bench [pairs=40] [runs=2]

#include "bench/bench_util.h"
#include "bench/preview_bench_data.h"
#include "core/card/photo_entries.h"

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace quenlix;

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 40;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 2;
  if (!bench::can_make_raw_cards()) {
    std::puts("pair_preview_bench: needs exiftool and ../shared/fixtures/raw-templates; skipped");
    return 0;
  }
  const bench::ScratchDir scratch("quenlix_bench_");
  const fs::path card_dir = scratch.path() / "card";
  const bench::RawCard card = bench::make_raw_card(scratch.path(), card_dir, pairs);
  if (card.raws.empty()) {
    std::puts("pair_preview_bench: exiftool could not write a preview into a template");
    return 1;
  }
  // Beside each raw, a camera JPEG of its name: four distinct pictures in
  // turn, each with the EXIF orientation a camera writes into its JPEGs.
  std::vector<fs::path> pictures;
  std::vector<std::string> tag_them{exiftool_path(resource_dir())->string(), "-q", "-overwrite_original",
                                    "-Orientation#=1"};
  for (std::uint32_t seed = 11; seed < 15; ++seed) {
    pictures.push_back(scratch.path() / ("camera" + std::to_string(seed) + ".jpg"));
    const std::string jpeg = bench::photo_like_jpeg(6000, 4000, seed);
    std::ofstream(pictures.back(), std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    tag_them.push_back(pictures.back().string());
  }
  if (!run_process(tag_them, {}, std::chrono::seconds(120)).finished()) {
    std::puts("pair_preview_bench: exiftool could not tag the camera JPEGs");
    return 1;
  }
  std::vector<PhotoFile> files;
  for (std::size_t i = 0; i < card.raws.size(); ++i) {
    fs::path jpeg = card.raws[i];
    jpeg.replace_extension(".JPG");
    fs::copy_file(pictures[i % pictures.size()], jpeg);
    files.push_back({card.raws[i], {}, 0, DateSource::mtime});
    files.push_back({jpeg, {}, 0, DateSource::mtime});
  }

  const std::vector<PhotoEntry> entries = photo_entries(files);
  std::vector<fs::path> now, before, raws;
  for (const PhotoEntry& entry : entries) {
    now.push_back(entry.preview_file().path);
    raws.push_back(entry.file.path);
  }
  for (const PhotoFile& file : files) before.push_back(file.path);
  std::printf("card: %d pairs, %zu entries; preview and JPEG %.1f MB each\n", pairs, entries.size(),
              card.preview_bytes / 1e6);

  double t_now = 1e9, t_before = 1e9, t_raws = 1e9;
  std::size_t got_now = 0, got_before = 0, got_raws = 0;
  for (int r = 0; r < runs; ++r) {
    const fs::path root = scratch.path() / ("cache" + std::to_string(r));
    fs::create_directories(root);
    bench::drop_caches();
    const bench::CacheFill with_pairs = bench::fill_new_cache(now, root);
    bench::drop_caches();
    const bench::CacheFill apart = bench::fill_new_cache(before, root);
    bench::drop_caches();
    const bench::CacheFill raws_alone = bench::fill_new_cache(raws, root);
    t_now = std::min(t_now, with_pairs.seconds), got_now = with_pairs.cached;
    t_before = std::min(t_before, apart.seconds), got_before = apart.cached;
    t_raws = std::min(t_raws, raws_alone.seconds), got_raws = raws_alone.cached;
    fs::remove_all(root);
  }
  std::printf("previews made: %zu (pairs as one), %zu (raw and JPEG apart), %zu (raws alone)\n", got_now, got_before,
              got_raws);
  bench::report("the card's previews, pairs as one vs raw and JPEG as two photos", t_now, t_before, 0.6);
  bench::report("one preview per moment, the JPEG vs the raw's embedded one", t_now, t_raws, 0);
  std::printf("load average: %.2f\n", bench::load_average());
  return 0;
}
