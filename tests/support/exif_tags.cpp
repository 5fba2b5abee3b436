/*
 * Runs the installed exiftool once per call, with the assignments placed before the file name, and
 * turns a non-zero exit into an exception carrying its error output.
 */
#include "tests/support/exif_tags.h"

#include "tests/support/fake_exiftool.h"
#include "core/process/process.h"

#include <stdexcept>

namespace quenlix::test {

void write_exif_tags(const std::filesystem::path& file, const std::vector<std::string>& assignments) {
  const auto et = installed_exiftool();
  if (!et) throw std::runtime_error("exiftool is not installed");
  // Without this option exiftool would leave a backup copy beside the photo.
  std::vector<std::string> argv{et->string(), "-overwrite_original"};
  argv.insert(argv.end(), assignments.begin(), assignments.end());
  argv.push_back(file.string());
  const RunResult run = run_process(argv, {}, std::chrono::seconds(60), StderrMode::capture);
  if (run.exit_code != 0) throw std::runtime_error("exiftool could not tag " + file.string() + ": " + run.err);
}

}  // namespace quenlix::test
