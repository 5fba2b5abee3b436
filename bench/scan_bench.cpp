// Listing, dating and grouping a card of 20,000 photos, side by side with
// `find -printf` over the same tree (which lists and stats every file).

#include "bench/bench_util.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

constexpr int FOLDERS = 100;
constexpr int PHOTOS_PER_FOLDER = 200;  // 20,000 photos

void touch(const fs::path& file, std::time_t mtime) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(file.c_str());
    std::exit(1);
  }
  ::close(fd);
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// A card as cameras write it: numbered DCIM folders of raw and JPEG files,
// with sidecars, videos, hidden files and a MISC folder mixed in. The
// photos span a few days, shot in bursts.
void make_card(const fs::path& card) {
  std::time_t t = 1778832000;  // 2026-05-15
  for (int f = 0; f < FOLDERS; ++f) {
    const fs::path folder = card / "DCIM" / (std::to_string(100 + f) + "CANON");
    fs::create_directories(folder);
    for (int i = 0; i < PHOTOS_PER_FOLDER; ++i) {
      const std::string stem = "IMG_" + std::to_string(f * PHOTOS_PER_FOLDER + i);
      t += (i % 50 == 0) ? 7 * 3600 : 2;
      touch(folder / (stem + (i % 4 == 0 ? ".JPG" : ".CR3")), t);
      if (i % 10 == 0) touch(folder / (stem + ".XMP"), t);
      if (i % 40 == 0) touch(folder / ("MVI_" + std::to_string(i) + ".MOV"), t);
      if (i % 25 == 0) touch(folder / ("._" + stem + ".CR3"), t);
    }
  }
  fs::create_directories(card / "MISC");
  for (int i = 0; i < 100; ++i) touch(card / "MISC" / ("M" + std::to_string(i) + ".JPG"), t);
  fs::create_directories(card / "DCIM/.Trashes");
  for (int i = 0; i < 100; ++i) touch(card / "DCIM/.Trashes" / ("T" + std::to_string(i) + ".JPG"), t);
}

}  // namespace

int main() {
  const bench::ScratchDir scratch("quenlix_scan_bench_");
  const fs::path card = scratch.path() / "CARD";
  make_card(card);

  std::size_t photos = 0, jornadas = 0;
  const auto ours_once = [&] {
    const auto grouped = group_jornadas(scan_fast(find_photo_files(card)));
    jornadas = grouped.size();
    photos = 0;
    for (const auto& j : grouped) photos += j.count();
  };
  const std::string find_command = "find '" + card.string() + "' -type f -printf '%T@ %s %p\\n'";
  // Alternate the two so that a busy moment on the machine hits both alike.
  double ours = 1e9, peer = 1e9;
  for (int round = 0; round < 15; ++round) {
    ours = std::min(ours, bench::best_seconds(1, ours_once));
    peer = std::min(peer, bench::best_command_seconds(1, find_command));
  }
  std::printf("%zu photos in %zu jornadas\n", photos, jornadas);
  bench::report("scan 20,000 photos (list + date + group) vs find -printf", ours, peer, 1.2);
  return 0;
}
