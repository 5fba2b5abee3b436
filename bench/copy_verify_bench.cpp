// The verified copy of 1 GB of photo files, side by side with the usual
// manual way: `cp -r` of the card, then `xxhsum` of both trees (the same
// 128-bit XXH3 hash) checked against each other. Each run starts with the
// card out of the page cache, as a card just put in its reader is, and with
// the earlier runs' writes flushed. Also times the copy without verification.
//
//   copy_verify_bench [rounds]   (5 by default; fewer for a slow disk)

#include "bench/bench_util.h"
#include "core/copy/copier.h"
#include "core/card/scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

constexpr int DEFAULT_ROUNDS = 5;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : DEFAULT_ROUNDS;
  if (std::system("command -v xxhsum >/dev/null 2>&1") != 0) {
    std::printf("xxhsum not found: install it (Debian package xxhash, Homebrew xxhash) to run this benchmark\n");
    return 1;
  }
  const bench::ScratchDir scratch("quenlix_copy_verify_bench_");
  const fs::path& root = scratch.path();
  const fs::path card = root / "card";
  const auto photos = scan_fast(bench::make_photo_card(card));

  const fs::path verified_dest = root / "verified";
  const fs::path plain_dest = root / "plain";
  const fs::path peer_dest = root / "cp";
  const fs::path sums = root / "sums.xxh128";
  // The manual way: copy, hash the card, check the copy against its sums.
  const std::string copy = "cp -r " + quoted(card) + " " + quoted(peer_dest);
  const std::string check = "cd " + quoted(card) + " && xxhsum -H2 * > " + quoted(sums) + " && cd " +
                            quoted(peer_dest) + " && xxhsum -c --quiet " + quoted(sums);
  const std::string manual_cmd = "(" + copy + " && " + check + ")";
  // Our copy ends with every photo on the disk, read back from there; the
  // manual way ends with its copy still in memory, checked in memory. Two
  // more figures put it on equal terms: waiting for the disk at the end; and
  // flushing and dropping everything from memory between copy and check,
  // which also stands for a full card (tens of gigabytes) that does not fit
  // in memory, so the check reads the card a second time.
  const std::string synced_cmd = "(" + copy + " && " + check + " && sync)";
  const std::string from_disk_cmd = "(" + copy + " && sync && echo 3 > /proc/sys/vm/drop_caches && " + check + ")";
  const bool can_drop_caches = ::geteuid() == 0;

  const auto clean = [&] {
    for (const auto& dest : {verified_dest, plain_dest, peer_dest}) fs::remove_all(dest);
    fs::remove(sums);
    bench::drop_caches();
  };
  int verified_count = 0;
  double verified = 1e9, plain = 1e9, manual = 1e9, synced = 1e9, from_disk = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto verified_copy = [&] { verified_count = copy_photos(photos, verified_dest).verificados; };
    const auto plain_copy = [&] { copy_photos(photos, plain_dest, {}, nullptr, {}, /*verify=*/false); };
    verified = std::min(verified, bench::best_seconds(1, verified_copy, clean));
    plain = std::min(plain, bench::best_seconds(1, plain_copy, clean));
    manual = std::min(manual, bench::best_command_seconds(1, manual_cmd, clean));
    synced = std::min(synced, bench::best_command_seconds(1, synced_cmd, clean));
    if (can_drop_caches) from_disk = std::min(from_disk, bench::best_command_seconds(1, from_disk_cmd, clean));
  }
  std::printf("%d files verified, %.1f GB, %s\n", verified_count,
              static_cast<double>(bench::CARD_FILES) * bench::CARD_FILE_BYTES / 1e9, can_drop_caches ? "card read cold" : "card in the page cache (not root: cannot drop it)");
  bench::report("verified copy vs cp -r + xxhsum of both trees", verified, manual, 0.8);
  bench::report("verified copy vs cp -r + xxhsum of both trees + sync", verified, synced, 0);
  if (can_drop_caches)
    bench::report("verified copy vs cp -r + sync + xxhsum of both trees from their disks", verified, from_disk, 0.7);
  bench::report("verified copy vs unverified copy", verified, plain, 0);
  return 0;
}
