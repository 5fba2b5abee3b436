// The core library's debug lines: off unless asked for, and the text of the
// exception a catch block swallows.

#include "core/base/logging.h"

#include <gmock/gmock.h>
#include <stdexcept>

namespace quenlix::test {
namespace {

TEST(CoreLog, DebugLinesAreOffUnlessAskedFor) {
  if (qEnvironmentVariableIsSet("QT_LOGGING_RULES")) GTEST_SKIP() << "the environment sets the logging rules";
  EXPECT_FALSE(core_log().isDebugEnabled());
  EXPECT_TRUE(core_log().isWarningEnabled());
}

TEST(CoreLog, TheCaughtTextIsTheExceptionsOwnOrSaysItIsNoStdException) {
  const auto text_of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return caught_text();
    }
  };
  EXPECT_EQ(text_of(std::runtime_error("disco lleno")), "disco lleno");
  EXPECT_EQ(text_of(7), "an exception that is not a std::exception");
}

}  // namespace
}  // namespace quenlix::test
