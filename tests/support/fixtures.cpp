/*
 * Locates test data and tells whether a missing piece should fail or skip a test.
 */
#include "tests/support/fixtures.h"

#include <cstdlib>
#include <string_view>

namespace quenlix::test {

namespace fs = std::filesystem;

fs::path fixtures_dir() { return QUENLIX_FIXTURES_DIR; }

std::string missing_fixture(const fs::path& path) {
  std::error_code ec;
  // With `ec`, a failed lookup counts as missing instead of throwing.
  if (fs::exists(path, ec)) return {};
  return "test fixture " + path.string() + " is missing";
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) != "" && std::string_view(ci) != "false";
}

}  // namespace quenlix::test
