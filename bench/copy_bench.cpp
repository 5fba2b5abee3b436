// Copying 1 GB of photo files into the archive without verification, side by
// side with `cp -r` of the same files on the same file system followed by
// `sync`: neither checks anything (copy_verify_bench times the verified copy),
// and both end with every copy on the disk, since a copy counts only then.

#include "bench/bench_util.h"
#include "core/copy/copier.h"
#include "core/card/scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace quenlix;

int main() {
  const bench::ScratchDir scratch("quenlix_copy_bench_");
  const fs::path& root = scratch.path();
  const fs::path card = root / "card";
  const auto photos = scan_fast(bench::make_photo_card(card));

  const fs::path ours_dest = root / "archive";
  const fs::path peer_dest = root / "cp";
  // Each run starts from an empty destination, with earlier writes flushed
  // to disk so that neither side pays for the other's write-back.
  const auto clean = [&] {
    fs::remove_all(ours_dest);
    fs::remove_all(peer_dest);
    (void)std::system("sync");
  };
  int copied = 0;
  double ours = 1e9, peer = 1e9;
  for (int round = 0; round < 8; ++round) {
    ours = std::min(ours, bench::best_seconds(
                              1, [&] { copied = copy_photos(photos, ours_dest, {}, nullptr, {}, false).copiados; },
                              clean));
    peer = std::min(peer, bench::best_command_seconds(
                              1, "cp -r '" + card.string() + "' '" + peer_dest.string() + "' && sync", clean));
  }
  std::printf("%d files, %.1f GB, load %.2f\n", copied,
              static_cast<double>(bench::CARD_FILES) * bench::CARD_FILE_BYTES / 1e9, bench::load_average());
  bench::report("copy 1 GB of photos: copy_photos unverified vs cp -r + sync", ours, peer, 1.05);
  return 0;
}
