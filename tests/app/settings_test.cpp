// config.json: location, exact text, tolerant reading, remembered names.

#include "tests/app/app_fixture.h"

#include "app/settings.h"
#include "core/datetime.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <gmock/gmock.h>

namespace quenlix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a jornada with a single photo taken at 9:30 on the given day. Only the date and the file
// name vary, which are the two parts the remembered names are keyed by.
Jornada jornada_on(int year, int month, int day, const std::string& first_file) {
  PhotoFile photo{fs::path("/card/DCIM/100CANON") / first_file, make_datetime({year, month, day, 9, 30, 0, 0}), 1000,
                  DateSource::mtime};
  return Jornada{{photo}};
}

// The order of the names is the iterator's own and not fixed, so the results are compared only
// where one entry at most is expected.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// ---- file format ----

TEST_F(AppTest, SaveWritesTheExactTextKeepingUnknownKeysInTheirPlace) {
  cfg_text = R"({"zeta": [1, "x"], "destino": "/viejo", "vacío": {}, "ocultar_ayuda": true})";
  App& w = make_app();
  // The edit must be trimmed at both ends when saved, with the inner space before the emoji kept.
  w.dest_entry->setText(QStringLiteral("  /fotos/Año 📷 "));
  w._save_config();
  // Known and unknown keys keep the order they were read in, a field that was missing is appended,
  // and characters beyond ASCII are escaped, with a surrogate pair for the emoji.
  EXPECT_EQ(config_text(),
            "{\n"
            "  \"zeta\": [\n"
            "    1,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"destino\": \"/fotos/A\\u00f1o \\ud83d\\udcf7\",\n"
            "  \"vac\\u00edo\": {},\n"
            "  \"ocultar_ayuda\": true,\n"
            "  \"umbral_horas\": 6.0\n"
            "}");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"config.json"});  // no temporary file left
}

// The name becomes part of the test's own name, where GoogleTest accepts only letters, digits and
// underscores and no duplicates.
struct LoadCase {
  const char* name;
  const char* text;  // nullptr: no file
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public AppTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, UnreadableOrOddFilesCountAsEmptySettings) {
  // With a null text cfg_text stays unset, so that Missing has no file while Blank has an empty
  // one.
  if (GetParam().text) cfg_text = GetParam().text;
  App& w = make_app();
  EXPECT_EQ(w.dest_var(), "");
  EXPECT_EQ(w.gap_var(), 6.0);
  w._save_config();
  // The same text for all eight cases: a save after an unreadable file starts from an empty object
  // and does not fail or keep the odd values.
  EXPECT_EQ(config_text(), "{\n  \"destino\": \"\",\n  \"umbral_horas\": 6.0\n}");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsLoad,
    ::testing::Values(LoadCase{"Missing", nullptr}, LoadCase{"Blank", ""}, LoadCase{"Malformed", "{\"destino\": "},
                      LoadCase{"AnArray", "[\"destino\", 1]"}, LoadCase{"AText", "\"hola\""},
                      LoadCase{"WrongTypes", R"({"destino": 5, "umbral_horas": "seis"})"},
                      LoadCase{"NullAndBoolean", R"({"destino": null, "umbral_horas": true})"},
                      LoadCase{"EmptyObject", "{}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, SaveFailureIsSilentAndKeepsTheSettingsInMemory) {
  App& w = make_app();
  w.dest_entry->setText(QStringLiteral("/fotos"));
  const fs::path blocked = dir / "config.json";
  fs::create_directories(blocked);  // a folder where the file should go: rename fails
  w._save_config();
  // The field is updated in cfg even though the write failed, so the session goes on with what the
  // user typed.
  EXPECT_EQ(w.cfg["destino"], "/fotos");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"config.json"});
  EXPECT_TRUE(fs::is_directory(blocked));
}

// ---- threshold ----

struct GapCase {
  // Inserted as it stands after the key, so a text needs its quotes inside the literal.
  const char* stored;
  double hours;
  const char* label;
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.stored; }

class SettingsGap : public AppTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(SettingsGap, ThresholdIsClampedAndRoundedToHalfHoursTiesToEven) {
  cfg_text = std::string(R"({"umbral_horas": )") + GetParam().stored + "}";
  App& w = make_app();
  EXPECT_EQ(w.gap_var(), GetParam().hours);
  EXPECT_EQ(w.gap_label->text(), QString::fromUtf8(GetParam().label) + " h sin fotos = otro trabajo");
  w._save_config();
  EXPECT_EQ(w.cfg["umbral_horas"].get<double>(), GetParam().hours);
  // Must hold for the integer 6 too, so that the file keeps writing 6.0.
  EXPECT_TRUE(w.cfg["umbral_horas"].is_number_float());
}

// Each value is rounded to the nearest half hour and kept between 1 and 12. An exact tie goes to
// the even number of halves, so 6.25 drops to 6.0 but 6.75 rises to 7.0; 0.2 and -3 end at 1, and
// 40 at 12.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsGap,
                         ::testing::Values(GapCase{"6.3", 6.5, "6.5"}, GapCase{"6.25", 6.0, "6"},
                                           GapCase{"6.75", 7.0, "7"}, GapCase{"6", 6.0, "6"},
                                           GapCase{"1.2", 1.0, "1"}, GapCase{"11.9", 12.0, "12"},
                                           GapCase{"0.2", 1.0, "1"}, GapCase{"40", 12.0, "12"},
                                           GapCase{"-3", 1.0, "1"}, GapCase{"\"seis\"", 6.0, "6"}));

TEST_F(AppTest, MovingTheSliderUpdatesTheLabelButSavesNothing) {
  App& w = make_app();
  // Positions are half hours, so 5 stands for 2.5.
  w.gap_slider->setValue(5);
  EXPECT_EQ(w.gap_var(), 2.5);
  EXPECT_EQ(w.gap_label->text(), "2.5 h sin fotos = otro trabajo");
  EXPECT_EQ(config_text(), "");
}

// ---- location ----

TEST(ConfigPath, UnpackagedIsTheSourceRootAndTouchesNothing) {
  TempDir home, source;
  // With false as the second argument the file belongs in the source folder, and neither folder
  // may gain an entry from asking.
  EXPECT_EQ(_config_path(home.path(), false, source.path()), source / "config.json");
  EXPECT_TRUE(fs::is_empty(home.path()));
  EXPECT_TRUE(fs::is_empty(source.path()));
}

TEST(ConfigPath, PackagedCopiesTheLegacyFileOnceByteForByte) {
  TempDir home;
  const fs::path support = home / "Library" / "Application Support";
  // The uneven spacing, the escape and the blanks at the end would be lost if the file were parsed
  // and written again, so this text tells a byte copy from a rewrite.
  const std::string legacy_bytes = "{\"destino\": \"/Volumes/Archivo\",\n\"x\": \"\\u00e9\"}  \n";
  write_file(support / "Morvane" / "config.json", legacy_bytes);

  // Asking for the path is also what makes the folder and copies the legacy file, so this call
  // must come before the checks.
  const fs::path file = _config_path(home.path(), true, "/unused");
  EXPECT_EQ(file, support / "Quenlix" / "config.json");
  EXPECT_EQ(read_file(file), legacy_bytes);
  EXPECT_EQ(read_file(support / "Morvane" / "config.json"), legacy_bytes);
  EXPECT_THAT(folder_names(support / "Quenlix"), ElementsAre("config.json"));

  // Once the new file exists the legacy one is never read again.
  write_file(file, "{}");
  // The result is not needed: the call is repeated to show that it leaves an existing file alone.
  _config_path(home.path(), true, "/unused");
  EXPECT_EQ(read_file(file), "{}");
}

TEST(ConfigPath, PackagedWithoutAnyFileMakesTheFolderOnly) {
  TempDir home;
  const fs::path file = _config_path(home.path(), true, "/unused");
  EXPECT_TRUE(fs::is_directory(file.parent_path()));
  EXPECT_FALSE(fs::exists(file));
}

// ---- remembered names ----

TEST_F(AppTest, JornadaKeyIsStartDateAndFirstFileName) {
  App& w = make_app();
  EXPECT_EQ(w._jornada_key(jornada_on(2026, 5, 15, "IMG_0412.CR3")), "2026-05-15|IMG_0412.CR3");
  // Month and day are padded to two digits, and the file name goes into the key unchanged, with
  // its spaces, accents and extension.
  EXPECT_EQ(w._jornada_key(jornada_on(2024, 12, 1, "dsc 01 ñ.nef")), "2024-12-01|dsc 01 ñ.nef");
}

struct RecallCase {
  const char* name;
  std::vector<const char*> dirs;   // under dst/2026/05
  std::vector<const char*> files;  // under dst/2026/05
  // The name to be recalled, empty when the folders give no clear answer.
  const char* expected;
};

void PrintTo(const RecallCase& c, std::ostream* os) { *os << c.name; }

class RecallFromFolders : public AppTest, public ::testing::WithParamInterface<RecallCase> {};

TEST_P(RecallFromFolders, OneEventFolderForTheDayStandsInForTheName) {
  // Folders are looked up by year and then by month with two digits, so a jornada of 15 May 2026
  // belongs in 2026/05.
  const fs::path month = dir / "archivo" / "2026" / "05";
  for (const char* d : GetParam().dirs) fs::create_directories(month / d);
  for (const char* f : GetParam().files) write_file(month / f, "x");
  App& w = make_app();
  EXPECT_EQ(w._recall_name(jornada_on(2026, 5, 15, "IMG_1.CR3"), dir / "archivo"), QString::fromUtf8(GetParam().expected));
}

// The folder must start with the day and an underscore, and the name is all that follows the first
// underscore: 15_Boda_y_fiesta gives Boda_y_fiesta. A bare 15 has no name, and 150_Raro is not day
// 15. Two matches are ambiguous and give nothing rather than a guess, while a plain file does not
// make a second match.
INSTANTIATE_TEST_SUITE_P(
    Settings, RecallFromFolders,
    ::testing::Values(RecallCase{"NoMonthFolder", {}, {}, ""}, RecallCase{"OneEvent", {"15_Boda Pérez"}, {}, "Boda Pérez"},
                      RecallCase{"TwoEvents", {"15_Boda", "15_Civil"}, {}, ""},
                      RecallCase{"PlainDayDoesNotCount", {"15", "15_Boda"}, {}, "Boda"},
                      RecallCase{"OnlyThePlainDay", {"15"}, {}, ""},
                      RecallCase{"OtherDaysDoNotCount", {"14_Ayer", "16_Mañana", "150_Raro"}, {}, ""},
                      RecallCase{"FilesDoNotCount", {"15_Boda"}, {"15_Civil"}, "Boda"},
                      RecallCase{"UnderscoresAfterTheFirstStay", {"15_Boda_y_fiesta"}, {}, "Boda_y_fiesta"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, RecalledFolderNameIsLoggedAndStoredUnderTheKey) {
  fs::create_directories(dir / "archivo" / "2026" / "05" / "15_Boda");
  App& w = make_app();
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  // Blanks alone count as nothing typed, which sends the search on to the folders.
  EXPECT_EQ(w._resolve_event_name(j, QStringLiteral("   "), dir / "archivo"), "Boda");
  EXPECT_EQ(log_lines().last(), "Usando nombre recordado: «Boda» (15/05)");
  // A name found from a folder is stored like a typed one, so the next recall no longer depends on
  // the folder.
  EXPECT_EQ(w.cfg["nombres_jornadas"]["2026-05-15|IMG_1.CR3"], "Boda");
  // Stored on disk as well, without a call to _save_config() from here.
  EXPECT_NE(config_text().find("\"2026-05-15|IMG_1.CR3\": \"Boda\""), std::string::npos);
}

TEST_F(AppTest, RememberedNameBeatsFoldersAndATypedNameBeatsBoth) {
  fs::create_directories(dir / "archivo" / "2026" / "05" / "15_Boda");
  // The name in the file differs from the folder's, so the result shows which source won.
  cfg_text = R"({"nombres_jornadas": {"2026-05-15|IMG_1.CR3": "Civil"}})";
  App& w = make_app();
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  EXPECT_EQ(w._recall_name(j, dir / "archivo"), "Civil");
  EXPECT_EQ(w._resolve_event_name(j, QStringLiteral("  Fiesta "), dir / "archivo"), "Fiesta");
  // The typed name replaces the remembered one under the same key, after its blanks were trimmed.
  EXPECT_EQ(w.cfg["nombres_jornadas"]["2026-05-15|IMG_1.CR3"], "Fiesta");
}

TEST_F(AppTest, NothingTypedAndNothingToRecallStoresNothing) {
  App& w = make_app();
  // Counted first, because making the app may already have logged something.
  const int lines = log_lines().size();
  EXPECT_EQ(w._resolve_event_name(jornada_on(2026, 5, 15, "IMG_1.CR3"), QStringLiteral(" \t"), dir / "archivo"), "");
  // Not even an empty object may appear, since the file would gain a key that says nothing.
  EXPECT_FALSE(w.cfg.contains("nombres_jornadas"));
  EXPECT_EQ(config_text(), "");
  EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(AppTest, FiftyNamesKeepTheNewestAndAReusedNameMovesToTheEnd) {
  const auto file_of = [](int n) { return "IMG_" + std::to_string(n) + ".CR3"; };
  std::string text = R"({"nombres_jornadas": {)";
  // Fills the store exactly to its limit, from IMG_1 as the oldest to IMG_50 as the newest, so
  // that one more name forces one out.
  for (int n = 1; n <= 50; ++n)
    text += (n > 1 ? ", " : "") + std::string("\"2026-01-01|") + file_of(n) + "\": \"n" + std::to_string(n) + "\"";
  cfg_text = text + R"(}, "ultima_vista": {"a": "b"}})";
  App& w = make_app();
  // Reads the keys in stored order, which is the order of age that the checks rely on.
  const auto keys = [&w] {
    std::vector<std::string> out;
    for (const auto& item : w.cfg["nombres_jornadas"].items()) out.push_back(item.key());
    return out;
  };

  // A key not seen before makes 51 names, so the oldest, IMG_1, goes and IMG_2 becomes the first.
  w._resolve_event_name(jornada_on(2026, 5, 15, "NEW.CR3"), QStringLiteral("Nuevo"), dir.path());
  std::vector<std::string> after_new = keys();
  ASSERT_EQ(after_new.size(), 50u);
  EXPECT_EQ(after_new.front(), "2026-01-01|IMG_2.CR3");
  EXPECT_EQ(after_new.back(), "2026-05-15|NEW.CR3");

  // IMG_10 is stored already, so it is taken from its place and put at the end. The count stays at
  // 50 and nothing is dropped, so IMG_2 is still first and NEW.CR3 moves to the place before the
  // last.
  w._resolve_event_name(jornada_on(2026, 1, 1, file_of(10)), QStringLiteral("Otra vez"), dir.path());
  std::vector<std::string> after_reuse = keys();
  ASSERT_EQ(after_reuse.size(), 50u);
  EXPECT_EQ(after_reuse.front(), "2026-01-01|IMG_2.CR3");
  EXPECT_EQ(after_reuse.back(), "2026-01-01|IMG_10.CR3");
  EXPECT_EQ(after_reuse[after_reuse.size() - 2], "2026-05-15|NEW.CR3");
  EXPECT_EQ(w.cfg["nombres_jornadas"]["2026-01-01|IMG_10.CR3"], "Otra vez");
  // Trimming the names must leave the other keys of the file alone.
  EXPECT_EQ(w.cfg["ultima_vista"].dump(), R"({"a":"b"})");
}

TEST_F(AppTest, AccentedNameIsEscapedOnDiskAndReadsBackIdentical) {
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  const QString name = QStringLiteral("Cumpleaños de Zoë 🎂");
  {
    App& w = make_app();
    w._resolve_event_name(j, name, dir.path());
  }
  // A raw literal, so the backslashes are looked for as they stand in the file and not turned into
  // characters by the compiler.
  EXPECT_NE(config_text().find(R"("Cumplea\u00f1os de Zo\u00eb \ud83c\udf82")"), std::string::npos);
  // Read as unsigned char because a plain char may be signed: a byte such as 0xC3 would then be
  // negative and pass the comparison.
  for (unsigned char c : config_text()) EXPECT_LT(c, 0x80);
  // Ends the first app, so that the name can come back only from the file it wrote.
  app.reset();
  App& again = make_app();
  EXPECT_EQ(again._recall_name(j, dir.path()), name);
}

TEST_F(AppTest, NamesOfTheWrongTypeCountAsMissing) {
  fs::create_directories(dir / "archivo" / "2026" / "05" / "15_Boda");
  // The right key and a name are there, but in an array, which must not be read as a pair.
  cfg_text = R"({"nombres_jornadas": ["2026-05-15|IMG_1.CR3", "Civil"]})";
  App& w = make_app();
  const Jornada j = jornada_on(2026, 5, 15, "IMG_1.CR3");
  // With the stored names unusable the search goes on to the folders, as if nothing had been
  // remembered.
  EXPECT_EQ(w._recall_name(j, dir / "archivo"), "Boda");
  EXPECT_EQ(w._resolve_event_name(j, QStringLiteral("Otra"), dir / "archivo"), "Otra");
  // Storing a name replaces the array with an object, so nothing of the unusable value is kept.
  EXPECT_EQ(w.cfg["nombres_jornadas"].dump(), R"({"2026-05-15|IMG_1.CR3":"Otra"})");
}

}  // namespace
}  // namespace quenlix::testing
