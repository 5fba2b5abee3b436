// The verified copy of 1 GB of photo files to two destinations (archive and
// backup) against the same copy to one, both folders on the same disk here.
// The card is read once either way; the second destination adds its writes,
// its flush and its read-back. Each run starts with the card out of the page
// cache, as a card just put in its reader is, and earlier writes flushed.

#include "bench/bench_util.h"
#include "core/copy/copier.h"
#include "core/card/scanner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quenlix;

int main() {
  const bench::ScratchDir scratch("quenlix_copy_backup_bench_");
  const fs::path& root = scratch.path();
  const auto photos = scan_fast(bench::make_photo_card(root / "card"));
  const fs::path archive = root / "archive";
  const fs::path backup = root / "backup";
  const auto clean = [&] {
    fs::remove_all(archive);
    fs::remove_all(backup);
    bench::drop_caches();
  };
  int verified_twice = 0;
  double two = 1e9, one = 1e9;
  for (int round = 0; round < 5; ++round) {
    two = std::min(two, bench::best_seconds(1, [&] {
                     const auto stats = copy_photos_to(photos, {archive, backup});
                     verified_twice = std::min(stats[0].verificados, stats[1].verificados);
                   }, clean));
    one = std::min(one, bench::best_seconds(1, [&] { copy_photos(photos, archive); }, clean));
  }
  std::printf("%d files verified in both, %.1f GB, %s, load %.2f\n", verified_twice,
              static_cast<double>(bench::CARD_FILES) * bench::CARD_FILE_BYTES / 1e9,
              ::geteuid() == 0 ? "card read cold" : "card in the page cache (not root: cannot drop it)",
              bench::load_average());
  bench::report("verified copy to two destinations vs to one, same disk", two, one, 2.0);
  return 0;
}
