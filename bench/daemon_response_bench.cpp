// The memory one huge stay-open answer costs: a fake exiftool lists a 48 MB
// embedded JPEG and then hands it over as a file, which the preview
// extraction reads. Measured in a process of its own so
// the peak is this exchange's alone; reported as the growth of the peak
// resident size over the answer's size.
//
// Usage: daemon_response_bench                     (prints the figure)
//        daemon_response_bench <exiftool> <photo>  (one measurement)

#include "bench/bench_util.h"
#include "core/process/exiftool_daemon.h"
#include "core/preview/previews.h"
#include "core/process/process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

constexpr std::size_t VALUE_BYTES = std::size_t{48} << 20;

// One preview through the daemon; prints the peak's growth in MB.
int measure(const fs::path& exiftool, const fs::path& photo) {
  ExifToolDaemon daemon(exiftool);
  const double before = bench::peak_resident_mb();
  const DaemonPreview preview = extract_via_daemon(daemon, photo, photo.parent_path() / "scratch");
  const double after = bench::peak_resident_mb();
  if (!preview.jpeg || preview.jpeg->size() != VALUE_BYTES) return 1;
  std::printf("%.1f\n", after - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return measure(argv[1], argv[2]);

  bench::ScratchDir dir("quenlix_daemon_response_");
  const fs::path answer = dir.path() / "answer.bin", exiftool = dir.path() / "exiftool";
  fs::create_directory(dir.path() / "scratch");
  // Made by the shell, so this process never holds the answer beforehand.
  const auto made = run_process(
      {"sh", "-c", "head -c " + std::to_string(VALUE_BYTES) +
                       " /dev/urandom | { printf '\\377\\330\\377'; tail -c +4; } > \"$0\"",
       answer.string()},
      {}, std::chrono::minutes(2));
  if (!made.finished() || made.exit_code != 0) return 1;
  std::ofstream(exiftool) << "#!/bin/sh\nhere=$(dirname \"$0\"); w=\"\"\n"
                             "while IFS= read -r line; do case \"$line\" in\n"
                             "  -w!) w=1 ;;\n"
                             "  -execute) if [ -n \"$w\" ]; then cp \"$here/answer.bin\" \"$here/scratch/v.bin\"; else\n"
                             "    printf '[{\"SourceFile\":\"x\",\"JpgFromRaw\":\"(Binary data " +
                                 std::to_string(VALUE_BYTES) + " bytes, use -b option to extract)\"}]\\n'; fi\n"
                             "    w=\"\"; printf '{ready}\\n' ;;\n"
                             "  False) exit 0 ;;\nesac; done\n";
  fs::permissions(exiftool, fs::perms::owner_all);
  const double answer_mb = static_cast<double>(fs::file_size(answer)) / (1 << 20);

  const auto run =
      run_process({argv[0], exiftool.string(), (dir.path() / "photo.CR2").string()}, {}, std::chrono::minutes(5));
  if (!run.finished() || run.exit_code != 0) {
    std::printf("daemon_response_bench: the exchange failed\n");
    return 1;
  }
  const double growth = std::stod(run.out);
  std::printf("preview from a stay-open answer of %.0f MB: peak resident growth %.0f MB, %.2f times the answer\n",
              answer_mb, growth, growth / answer_mb);
  return 0;
}
