/*
 * Pins the exact text that the formatting helpers return for numbers, counts and trimmed strings.
 * The tests call the helpers directly and compare whole strings, so one changed digit, word or
 * space fails. The locale test is the one that touches shared state: it switches the process's
 * LC_NUMERIC and puts it back before it checks what it collected.
 */
#include "core/base/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quenlix {
namespace {

TEST(TwoDigits, PadsToTwoDigitsAndCutsNothing) {
  EXPECT_EQ(two_digits(0), "00");
  EXPECT_EQ(two_digits(5), "05");
  EXPECT_EQ(two_digits(31), "31");
  EXPECT_EQ(two_digits(2026), "2026");
}

TEST(Gigabytes, OneDecimalOfBillionsOfBytesWithExactHalvesToEven) {
  EXPECT_EQ(gigabytes(0), "0.0");
  EXPECT_EQ(gigabytes(49'999'999), "0.0");
  // Rounded once, from the bytes: 3.449 gives 3.4, while going through 3.45 first could end at
  // 3.5.
  EXPECT_EQ(gigabytes(3'449'000'000), "3.4");
  EXPECT_EQ(gigabytes(1'250'000'000), "1.2");  // 1.25 is exact: to the even digit
  EXPECT_EQ(gigabytes(1'750'000'000), "1.8");
  EXPECT_EQ(gigabytes(1'350'000'000), "1.4");  // 1.35 is a hair above in binary
  EXPECT_EQ(gigabytes(64'000'000'000), "64.0");
}

// Qt takes LC_NUMERIC from the environment, so a photographer with a Spanish
// desktop runs these under a decimal comma.
TEST(Gigabytes, KeepsTheDecimalPointUnderALocaleWithADecimalComma) {
  // Copied into a string, because a later setlocale call may overwrite the text this pointer
  // refers to.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  bool comma_locale = false;
  // A locale that is not installed makes setlocale return null and change nothing, so the loop
  // stops at the first one that took effect.
  for (const char* name : {"es_ES.UTF-8", "es_AR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      comma_locale = true;
      break;
    }
  if (!comma_locale) GTEST_SKIP() << "no locale with a decimal comma is installed here";
  const std::string gb = gigabytes(12'340'000'000);
  const std::string speed = megabytes_per_second(87'400'000);
  // Both texts were made under the comma; the old locale returns before the checks, so later tests
  // do not inherit it.
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_EQ(gb, "12.3");
  EXPECT_EQ(speed, "87");
}

TEST(CountText, SingularForOneOnly) {
  EXPECT_EQ(count_text(0, "foto", "fotos"), "0 fotos");
  EXPECT_EQ(count_text(1, "foto", "fotos"), "1 foto");
  EXPECT_EQ(count_text(2, "jornada", "jornadas"), "2 jornadas");
  EXPECT_EQ(count_text(1, "foto enviada", "fotos enviadas"), "1 foto enviada");
}

TEST(MegabytesPerSecond, WholeMillionsOfBytesPerSecond) {
  EXPECT_EQ(megabytes_per_second(0), "0");
  EXPECT_EQ(megabytes_per_second(87'400'000), "87");
  EXPECT_EQ(megabytes_per_second(87'600'000), "88");
  EXPECT_EQ(megabytes_per_second(400'000), "0");
  EXPECT_EQ(megabytes_per_second(1'234'000'000), "1234");
  // A negative speed shows as "0", with no minus sign.
  EXPECT_EQ(megabytes_per_second(-5), "0");
}

TEST(Trimmed, DropsAsciiWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trimmed(" \t{ready} \r\n"), "{ready}");
  EXPECT_EQ(trimmed("a b"), "a b");
  EXPECT_EQ(trimmed("\v\f"), "");
  EXPECT_EQ(trimmed(""), "");
  EXPECT_EQ(trimmed("\xC2\xA0x"), "\xC2\xA0x");  // a no-break space is no ASCII white space
}

}  // namespace
}  // namespace quenlix
