#pragma once
// The shared test data (../shared/fixtures: camera samples and raw
// templates), and what a test does when a piece of it is missing: in
// continuous integration, where the data is always present, it fails;
// elsewhere it is skipped with a message that says what is missing.

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace quenlix::test {

// The shared test data folder.
std::filesystem::path fixtures_dir();

// Why `path` cannot serve as test data (it does not exist), or empty.
std::string missing_fixture(const std::filesystem::path& path);

// Whether the tests run in continuous integration: the environment variable
// CI is set to something other than "" or "false".
bool in_ci();

}  // namespace quenlix::test

// Ends the current test (a test body or SetUp) when `path` is missing: a
// failure in CI, a skip elsewhere.
#define REQUIRE_FIXTURE(path)                                                                    \
  do {                                                                                           \
    if (const std::string why = ::quenlix::test::missing_fixture(path); !why.empty()) {      \
      if (::quenlix::test::in_ci()) FAIL() << why << " (CI always has the test fixtures)"; \
      GTEST_SKIP() << why;                                                                       \
    }                                                                                            \
  } while (false)
