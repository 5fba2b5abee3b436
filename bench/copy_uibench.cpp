// A copy run of 5,000 small files through the copy runner, with the session
// draining its queue every 100 ms, against copy_jornada of the same files
// alone. Usage: copy_uibench [files]

#include "bench/bench_util.h"
#include "bench/uibench_util.h"
#include "core/copy/copier.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace quenlix;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");

  std::mt19937 random(42);
  std::string bytes(16 * 1024, '\0');
  const auto first = std::chrono::system_clock::now() - std::chrono::hours(48);
  for (int i = 0; i < files; ++i) {
    for (auto& byte : bytes) byte = static_cast<char>(random());
    bench::write_photo(scratch.path() / "card", i, bytes, first + std::chrono::seconds(i));
  }
  const auto grupos = group_jornadas(scan_fast(find_photo_files(scratch.path() / "card")));
  if (grupos.size() != 1) {
    std::fprintf(stderr, "expected one jornada, got %zu\n", grupos.size());
    return 1;
  }
  std::printf("copy run: %d files of %zu bytes in one jornada\n", files, bytes.size());

  const fs::path peer_dest = scratch.path() / "peer";
  const fs::path our_dest = scratch.path() / "ours";
  const auto clear = [](const fs::path& folder) { return [folder] { fs::remove_all(folder); }; };
  auto window = bench::scratch_window(scratch.path());
  Session& session = window->session();

  // Alternating rounds, so both sides meet the same load on a shared machine.
  double peer = 1e9, ours = 1e9;
  for (int round = 0; round < 5; ++round) {
    peer = std::min(peer, bench::best_seconds(1, [&] { copy_jornada(grupos.front(), peer_dest); }, clear(peer_dest)));
    ours = std::min(ours, bench::best_seconds(1, [&] {
      session.copy_runner().start_jornadas(grupos, {QString()}, our_dest);
      bench::run_events_until([&] { return !session.busy(); });
    }, clear(our_dest)));
  }
  bench::report("copy run through the copy runner vs copy_jornada", ours, peer, 1.1);
  return 0;
}
