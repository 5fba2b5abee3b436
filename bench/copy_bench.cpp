// Copying 1 GB of photo files into the archive, side by side with `cp -r` of
// the same files on the same file system.

#include "bench/bench_util.h"
#include "core/copier.h"
#include "core/scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

constexpr int FILES = 40;
constexpr std::size_t FILE_BYTES = 25'000'000;  // 40 × 25 MB = 1 GB

// Raw-sized files of incompressible bytes, each one different.
void make_card(const fs::path& folder) {
  fs::create_directories(folder);
  std::string bytes(FILE_BYTES, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const auto word = random();
    std::copy_n(reinterpret_cast<const char*>(&word), 8, bytes.data() + i);
  }
  for (int f = 0; f < FILES; ++f) {
    bytes[0] = static_cast<char>(f);
    std::ofstream out(folder / ("IMG_" + std::to_string(1000 + f) + ".CR3"), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

int main() {
  const bench::ScratchDir scratch("quenlix_copy_bench_");
  const fs::path& root = scratch.path();
  const fs::path card = root / "card";
  make_card(card);
  const auto photos = scan_fast(find_photo_files(card));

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
    ours = std::min(ours, bench::best_seconds(1, [&] { copied = copy_photos(photos, ours_dest).copiados; }, clean));
    peer = std::min(peer, bench::best_command_seconds(1, "cp -r '" + card.string() + "' '" + peer_dest.string() + "'",
                                                      clean));
  }
  std::printf("%d files, %.1f GB\n", copied, static_cast<double>(FILES) * FILE_BYTES / 1e9);
  bench::report("copy 1 GB of photos: copy_photos vs cp -r", ours, peer, 1.05);
  return 0;
}
