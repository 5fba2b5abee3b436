// config.json: location, exact text, tolerant reading, and the fields the
// main window stores at every save.

#include "tests/app/main_window_fixture.h"

#include "app/settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <gmock/gmock.h>

namespace quenlix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// ---- file format ----

TEST_F(MainWindowTest, SaveWritesTheExactTextKeepingUnknownKeysInTheirPlace) {
  cfg_text = R"({"zeta": [1, "x"], "destino": "/viejo", "vacío": {}, "ocultar_ayuda": true})";
  MainWindow& w = make_window();
  dest_entry()->setText(QStringLiteral("  /fotos/Año 📷 "));
  w.session().settings().save();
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

struct LoadCase {
  const char* name;
  const char* text;  // nullptr: no file
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public MainWindowTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, UnreadableOrOddFilesCountAsEmptySettings) {
  if (GetParam().text) cfg_text = GetParam().text;
  MainWindow& w = make_window();
  EXPECT_EQ(w.dest_var(), "");
  EXPECT_EQ(w.gap_var(), 6.0);
  w.session().settings().save();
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

TEST_F(MainWindowTest, SaveFailureIsSilentAndKeepsTheSettingsInMemory) {
  MainWindow& w = make_window();
  dest_entry()->setText(QStringLiteral("/fotos"));
  const fs::path blocked = dir / "config.json";
  fs::create_directories(blocked);  // a folder where the file should go: rename fails
  w.session().settings().save();
  EXPECT_EQ(w.session().settings().values()["destino"], "/fotos");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"config.json"});
  EXPECT_TRUE(fs::is_directory(blocked));
}

// ---- threshold ----

struct GapCase {
  const char* stored;
  double hours;
  const char* label;
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.stored; }

class SettingsGap : public MainWindowTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(SettingsGap, ThresholdIsClampedAndRoundedToHalfHoursTiesToEven) {
  cfg_text = std::string(R"({"umbral_horas": )") + GetParam().stored + "}";
  MainWindow& w = make_window();
  EXPECT_EQ(w.gap_var(), GetParam().hours);
  EXPECT_EQ(gap_label()->text(), QString::fromUtf8(GetParam().label) + " h sin fotos = otro trabajo");
  w.session().settings().save();
  const auto& stored = w.session().settings().values()["umbral_horas"];
  EXPECT_EQ(stored.get<double>(), GetParam().hours);
  EXPECT_TRUE(stored.is_number_float());
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsGap,
                         ::testing::Values(GapCase{"6.3", 6.5, "6.5"}, GapCase{"6.25", 6.0, "6"},
                                           GapCase{"6.75", 7.0, "7"}, GapCase{"6", 6.0, "6"},
                                           GapCase{"1.2", 1.0, "1"}, GapCase{"11.9", 12.0, "12"},
                                           GapCase{"0.2", 1.0, "1"}, GapCase{"40", 12.0, "12"},
                                           GapCase{"-3", 1.0, "1"}, GapCase{"\"seis\"", 6.0, "6"}));

TEST_F(MainWindowTest, MovingTheSliderUpdatesTheLabelButSavesNothing) {
  MainWindow& w = make_window();
  gap_slider()->setValue(5);
  EXPECT_EQ(w.gap_var(), 2.5);
  EXPECT_EQ(gap_label()->text(), "2.5 h sin fotos = otro trabajo");
  EXPECT_EQ(config_text(), "");
}

// ---- location ----

TEST(ConfigPath, UnpackagedIsTheSourceRootAndTouchesNothing) {
  TempDir home, source;
  EXPECT_EQ(config_path(home.path(), false, source.path()), source / "config.json");
  EXPECT_TRUE(fs::is_empty(home.path()));
  EXPECT_TRUE(fs::is_empty(source.path()));
}

TEST(ConfigPath, PackagedCopiesTheLegacyFileOnceByteForByte) {
  TempDir home;
  const fs::path support = home / "Library" / "Application Support";
  const std::string legacy_bytes = "{\"destino\": \"/Volumes/Archivo\",\n\"x\": \"\\u00e9\"}  \n";
  write_file(support / "Morvane" / "config.json", legacy_bytes);

  const fs::path file = config_path(home.path(), true, "/unused");
  EXPECT_EQ(file, support / "Quenlix" / "config.json");
  EXPECT_EQ(read_file(file), legacy_bytes);
  EXPECT_EQ(read_file(support / "Morvane" / "config.json"), legacy_bytes);
  EXPECT_THAT(folder_names(support / "Quenlix"), ElementsAre("config.json"));

  // Once the new file exists the legacy one is never read again.
  write_file(file, "{}");
  config_path(home.path(), true, "/unused");
  EXPECT_EQ(read_file(file), "{}");
}

TEST(ConfigPath, PackagedWithoutAnyFileMakesTheFolderOnly) {
  TempDir home;
  const fs::path file = config_path(home.path(), true, "/unused");
  EXPECT_TRUE(fs::is_directory(file.parent_path()));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace quenlix::testing
