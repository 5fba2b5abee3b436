// What a copy of the photo card costs the machine, verified and not: wall
// time, and the process's user and system time per GB, which is where the
// kernel's share of the verified road shows (page cache, flushes, reads of
// the copy). Each run starts with the card out of the page cache, as a card
// just put in its reader is, and with the earlier runs' writes flushed.
//
//   copy_cost_bench [--files N] [--rounds N] [--card-in DIR] [--only verified|plain]
//
// --files: the card's 25 MB files (40 by default, 1 GB; 400 for 10 GB).
// --card-in: where the card is made (a tmpfs, another disk); by default
// beside the copies in the system's temporary folder.
// --only: one road alone, e.g. to trace its system calls.

#include "bench/bench_util.h"
#include "core/card/scanner.h"
#include "core/copy/copier.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

struct Cost {
  double wall = 0, user = 0, sys = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Wall, user and system seconds of `body`, every thread of this process.
Cost cost_of(const std::function<void()>& body) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const auto t1 = std::chrono::steady_clock::now();
  ::getrusage(RUSAGE_SELF, &after);
  return {std::chrono::duration<double>(t1 - t0).count(), seconds(after.ru_utime) - seconds(before.ru_utime),
          seconds(after.ru_stime) - seconds(before.ru_stime)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Road {
  const char* name;
  bool verify;
  std::vector<Cost> runs;

  double wall() const { return median(pick(&Cost::wall)); }
  double user() const { return median(pick(&Cost::user)); }
  double sys() const { return median(pick(&Cost::sys)); }
  std::vector<double> pick(double Cost::*field) const {
    std::vector<double> v;
    for (const Cost& c : runs) v.push_back(c.*field);
    return v;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int files = bench::CARD_FILES;
  int rounds = 5;
  std::optional<fs::path> card_in;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--card-in") == 0) card_in = argv[i + 1];
    else if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  const bench::ScratchDir scratch("quenlix_copy_cost_bench_");
  fs::path card = scratch.path() / "card";
  if (card_in) {
    card = card_in->string() + "/quenlix_copy_cost_card";
    fs::remove_all(card);
  }
  const auto photos = scan_fast(bench::make_photo_card(card, files));
  const fs::path dest = scratch.path() / "archive";
  const auto clean = [&] {
    fs::remove_all(dest);
    bench::drop_caches();
  };

  std::vector<Road> roads = {{"verified", true, {}}, {"unverified", false, {}}};
  std::erase_if(roads, [&](const Road& r) { return !only.empty() && only != r.name; });
  int copied = 0;
  for (int round = 0; round < rounds; ++round)
    for (Road& road : roads) {
      clean();
      road.runs.push_back(cost_of([&] { copied = copy_photos(photos, dest, {}, nullptr, {}, road.verify).copiados; }));
    }
  if (card_in) fs::remove_all(card);

  const double gb = static_cast<double>(files) * bench::CARD_FILE_BYTES / 1e9;
  std::printf("%d files copied, %.1f GB, %s, median of %d, load %.2f\n", copied, gb,
              ::geteuid() == 0 ? "card read cold" : "card in the page cache (not root: cannot drop it)", rounds,
              bench::load_average());
  for (const Road& r : roads)
    std::printf("%s copy: wall %.3f s, user %.3f s, system %.3f s; per GB: system %.3f s, wall %.3f s\n", r.name,
                r.wall(), r.user(), r.sys(), r.sys() / gb, r.wall() / gb);
  if (roads.size() == 2) bench::report("verified copy vs unverified copy", roads[0].wall(), roads[1].wall(), 1.35);
  return 0;
}
