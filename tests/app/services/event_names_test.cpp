// Remembered event names: the jornada key, recall from the settings and
// from the archive's folders, resolving with its log line, and the limit of
// 50 names.

#include "tests/app/main_window_fixture.h"

#include "app/services/event_names.h"
#include "core/base/datetime.h"

#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;

// A jornada of a single photo at 9:30 on the given day. The path need not exist on disk, since the
// names depend on just the date and the file name.
Jornada jornada_on(int year, int month, int day, const std::string& first_file) {
  PhotoFile photo{fs::path("/card/DCIM/100CANON") / first_file, make_datetime({year, month, day, 9, 30, 0, 0}), 1000,
                  DateSource::mtime};
  return Jornada{{photo}};
}

// Month and day are padded to two digits, and the file name goes in unchanged, spaces and accents
// included. The key has to stay the same from one session to the next, or a stored name would no
// longer be found.
TEST(JornadaKey, IsStartDateAndFirstFileName) {
  EXPECT_EQ(jornada_key(jornada_on(2026, 5, 15, "IMG_0412.CR3")), "2026-05-15|IMG_0412.CR3");
  EXPECT_EQ(jornada_key(jornada_on(2024, 12, 1, "dsc 01 ñ.nef")), "2024-12-01|dsc 01 ñ.nef");
}

struct RecallCase {
  const char* name;
  std::vector<const char*> dirs;   // under dst/2026/05
  std::vector<const char*> files;  // under dst/2026/05
  // The name recalled without asking. It is empty both when no event folder fits and when several
  // do, as picking one of them would be a guess.
  const char* expected;
  std::vector<const char*> offered;  // the completions, sorted
};

// Makes GoogleTest show the case's name in a failure; without it, the struct would be printed as
// raw bytes.
void PrintTo(const RecallCase& c, std::ostream* os) { *os << c.name; }

class RecallFromFolders : public MainWindowTest, public ::testing::WithParamInterface<RecallCase> {};

TEST_P(RecallFromFolders, TheDaysEventFoldersAreOfferedAndASingleOneStandsInForTheName) {
  const fs::path month = dir / "archivo" / "2026" / "05";
  for (const char* d : GetParam().dirs) fs::create_directories(month / d);
  for (const char* f : GetParam().files) write_file(month / f, "x");
  MainWindow& w = make_window();
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  // No name has been stored in this fresh window, so recall_name has to fall back on the day's
  // folders.
  EXPECT_EQ(w.session().event_names().recall_name(j, dir / "archivo"), QString::fromUtf8(GetParam().expected));
  QStringList offered;
  for (const char* name : GetParam().offered) offered << QString::fromUtf8(name);
  // The same folders give two answers: with "15_civil" and "15_Boda" the recalled name is empty,
  // but both are offered, sorted, so "Boda" comes before "civil".
  EXPECT_EQ(day_event_names(j, dir / "archivo"), offered);
}

// The close calls matter most. "150_Raro" begins with 15 but has no underscore after it, so it is
// another day. In "15_Boda_y_fiesta" the cut is at the first underscore and the rest belongs to
// the name.
INSTANTIATE_TEST_SUITE_P(
    Settings, RecallFromFolders,
    ::testing::Values(RecallCase{"NoMonthFolder", {}, {}, "", {}},
                      RecallCase{"OneEvent", {"15_Boda Pérez"}, {}, "Boda Pérez", {"Boda Pérez"}},
                      RecallCase{"TwoEvents", {"15_civil", "15_Boda"}, {}, "", {"Boda", "civil"}},
                      RecallCase{"PlainDayDoesNotCount", {"15", "15_Boda"}, {}, "Boda", {"Boda"}},
                      RecallCase{"OnlyThePlainDay", {"15"}, {}, "", {}},
                      RecallCase{"OtherDaysDoNotCount", {"14_Ayer", "16_Mañana", "150_Raro"}, {}, "", {}},
                      RecallCase{"FilesDoNotCount", {"15_Boda"}, {"15_Civil"}, "Boda", {"Boda"}},
                      RecallCase{"UnderscoresAfterTheFirstStay", {"15_Boda_y_fiesta"}, {}, "Boda_y_fiesta",
                                 {"Boda_y_fiesta"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, RecalledFolderNameIsLoggedAndStoredUnderTheKey) {
  fs::create_directories(dir / "archivo" / "2026" / "05" / "15_Boda");
  MainWindow& w = make_window();
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  // A name of nothing but spaces counts as not typed, so the single event folder supplies it.
  EXPECT_EQ(w.session().event_names().resolve_event_name(j, QStringLiteral("   "), dir / "archivo"), "Boda");
  EXPECT_EQ(log_lines().last(), "Usando nombre recordado: «Boda» (15/05)");
  EXPECT_EQ(w.session().settings().values()["nombres_jornadas"]["2026-05-15|IMG_1.CR3"], "Boda");
  // The test never asks for a save: resolving a name writes it to the config file by itself.
  EXPECT_NE(config_text().find("\"2026-05-15|IMG_1.CR3\": \"Boda\""), std::string::npos);
}

TEST_F(MainWindowTest, RememberedNameBeatsFoldersAndATypedNameBeatsBoth) {
  fs::create_directories(dir / "archivo" / "2026" / "05" / "15_Boda");
  cfg_text = R"({"nombres_jornadas": {"2026-05-15|IMG_1.CR3": "Civil"}})";
  MainWindow& w = make_window();
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  // Recall is checked before resolving, because the typed name then replaces "Civil" under the
  // same key.
  EXPECT_EQ(w.session().event_names().recall_name(j, dir / "archivo"), "Civil");
  EXPECT_EQ(w.session().event_names().resolve_event_name(j, QStringLiteral("  Fiesta "), dir / "archivo"), "Fiesta");
  EXPECT_EQ(w.session().settings().values()["nombres_jornadas"]["2026-05-15|IMG_1.CR3"], "Fiesta");
}

TEST_F(MainWindowTest, NothingTypedAndNothingToRecallStoresNothing) {
  MainWindow& w = make_window();
  // Earlier lines are counted first, so that the last check can show that resolving to nothing
  // logs nothing.
  const int lines = log_lines().size();
  EXPECT_EQ(w.session().event_names().resolve_event_name(jornada_on(2026, 5, 15, "IMG_1.CR3"), QStringLiteral(" \t"), dir / "archivo"), "");
  EXPECT_FALSE(w.session().settings().values().contains("nombres_jornadas"));
  // The config file stays empty: with no name to keep, not even an empty entry is written.
  EXPECT_EQ(config_text(), "");
  EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(MainWindowTest, FiftyNamesKeepTheNewestAndAReusedNameMovesToTheEnd) {
  const auto file_of = [](int n) { return "IMG_" + std::to_string(n) + ".CR3"; };
  // Builds a full list by hand, IMG_1 to IMG_50 from oldest to newest, followed by an unrelated
  // setting that has to survive the changes.
  std::string text = R"({"nombres_jornadas": {)";
  for (int n = 1; n <= 50; ++n)
    text += (n > 1 ? ", " : "") + std::string("\"2026-01-01|") + file_of(n) + "\": \"n" + std::to_string(n) + "\"";
  cfg_text = text + R"(}, "ultima_vista": {"a": "b"}})";
  MainWindow& w = make_window();
  // Reads the keys in stored order, which is the order of insertion and stands for age. Sorted by
  // text, IMG_10 would come before IMG_2 and the oldest name could not be told.
  const auto keys = [&w] {
    std::vector<std::string> out;
    for (const auto& item : w.session().settings().values()["nombres_jornadas"].items()) out.push_back(item.key());
    return out;
  };

  // The 51st name pushes out the oldest, IMG_1, so the list now starts at IMG_2 and still holds
  // 50.
  w.session().event_names().resolve_event_name(jornada_on(2026, 5, 15, "NEW.CR3"), QStringLiteral("Nuevo"), dir.path());
  std::vector<std::string> after_new = keys();
  ASSERT_EQ(after_new.size(), 50u);
  EXPECT_EQ(after_new.front(), "2026-01-01|IMG_2.CR3");
  EXPECT_EQ(after_new.back(), "2026-05-15|NEW.CR3");

  // IMG_10 is already in the list, so nothing is pushed out: its entry leaves its old place and
  // goes to the end with the new name. Were it changed in place, a name in regular use could be
  // dropped as the oldest.
  w.session().event_names().resolve_event_name(jornada_on(2026, 1, 1, file_of(10)), QStringLiteral("Otra vez"), dir.path());
  std::vector<std::string> after_reuse = keys();
  ASSERT_EQ(after_reuse.size(), 50u);
  EXPECT_EQ(after_reuse.front(), "2026-01-01|IMG_2.CR3");
  EXPECT_EQ(after_reuse.back(), "2026-01-01|IMG_10.CR3");
  EXPECT_EQ(after_reuse[after_reuse.size() - 2], "2026-05-15|NEW.CR3");
  EXPECT_EQ(w.session().settings().values()["nombres_jornadas"]["2026-01-01|IMG_10.CR3"], "Otra vez");
  EXPECT_EQ(w.session().settings().values()["ultima_vista"].dump(), R"({"a":"b"})");
}

TEST_F(MainWindowTest, AccentedNameIsEscapedOnDiskAndReadsBackIdentical) {
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  const QString name = QStringLiteral("Cumpleaños de Zoë 🎂");
  {
    MainWindow& w = make_window();
    w.session().event_names().resolve_event_name(j, name, dir.path());
  }
  EXPECT_NE(config_text().find(R"("Cumplea\u00f1os de Zo\u00eb \ud83c\udf82")"), std::string::npos);
  for (unsigned char c : config_text()) EXPECT_LT(c, 0x80);
  // The first window has to go before the next is made, so that the name comes from the file and
  // not from memory.
  window.reset();
  MainWindow& again = make_window();
  EXPECT_EQ(again.session().event_names().recall_name(j, dir.path()), name);
}

TEST_F(MainWindowTest, NamesOfTheWrongTypeCountAsMissing) {
  fs::create_directories(dir / "archivo" / "2026" / "05" / "15_Boda");
  // A list where an object of names is expected, as a file edited by hand might have. It must
  // neither stop the program nor hide the folder's name.
  cfg_text = R"({"nombres_jornadas": ["2026-05-15|IMG_1.CR3", "Civil"]})";
  MainWindow& w = make_window();
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  EXPECT_EQ(w.session().event_names().recall_name(j, dir / "archivo"), "Boda");
  EXPECT_EQ(w.session().event_names().resolve_event_name(j, QStringLiteral("Otra"), dir / "archivo"), "Otra");
  // Storing a name replaces the unusable list with a new object that holds just this name; the
  // list's old items are not carried over.
  EXPECT_EQ(w.session().settings().values()["nombres_jornadas"].dump(), R"({"2026-05-15|IMG_1.CR3":"Otra"})");
}

}  // namespace
}  // namespace quenlix::test
