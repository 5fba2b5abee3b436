// config.json: location (and where the program's own files are), exact
// text, tolerant reading, the fields the main window stores at every save,
// and the verification check box.

#include "tests/app/main_window_fixture.h"

#include "app/services/settings.h"
#include "tests/support/fifo.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Names come back in whatever order the directory iterator yields them, which the standard leaves
// open, so comparing the result with a list is stable here because at most one entry is expected.
// A missing folder throws instead of giving an empty list.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// ---- file format ----

TEST_F(MainWindowTest, SaveWritesTheExactTextKeepingUnknownKeysInTheirPlace) {
  // The text holds no umbral_horas, and destino sits between keys the program does not know, so
  // the order after a save can be told apart from a sorted or rebuilt object.
  cfg_text = R"({"zeta": [1, "x"], "destino": "/viejo", "vacío": {}, "ocultar_ayuda": true})";
  MainWindow& w = make_window();
  // The outer spaces must not reach the file, while the one before the emoji must stay.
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

// The name doubles as the suffix of the generated test, so it must be unique in the list and hold
// only letters, digits or underscores.
struct LoadCase {
  const char* name;
  const char* text;  // nullptr: no file
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public MainWindowTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, UnreadableOrOddFilesCountAsEmptySettings) {
  // Leaving cfg_text unset is not the same as setting it to "": the first stands for no file, the
  // second for a file without content.
  if (GetParam().text) cfg_text = GetParam().text;
  MainWindow& w = make_window();
  EXPECT_EQ(w.dest_var(), "");
  EXPECT_EQ(w.gap_var(), 6.0);
  w.session().settings().save();
  // The save writes both fields whatever was read, so values of the wrong type are replaced:
  // destino 5 becomes "" and umbral_horas "seis" becomes 6.0. Nothing of an array or a bare text
  // survives.
  EXPECT_EQ(config_text(), "{\n  \"destino\": \"\",\n  \"umbral_horas\": 6.0\n}");
}

// The cases go from no JSON at all, through valid JSON that is no object, to an object whose
// fields have other types. The boolean matters because true could otherwise be converted to the
// number 1.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsLoad,
    ::testing::Values(LoadCase{"Missing", nullptr}, LoadCase{"Blank", ""}, LoadCase{"Malformed", "{\"destino\": "},
                      LoadCase{"AnArray", "[\"destino\", 1]"}, LoadCase{"AText", "\"hola\""},
                      LoadCase{"WrongTypes", R"({"destino": 5, "umbral_horas": "seis"})"},
                      LoadCase{"NullAndBoolean", R"({"destino": null, "umbral_horas": true})"},
                      LoadCase{"EmptyObject", "{}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, AFifoOrAFileOverTheBoundCountsAsNoSettingsAtOnce) {
  TempDir dir;
  // Opening a FIFO to read normally blocks until someone opens it to write, so a plain open would
  // hang the program at its start. The read has to notice that this is no regular file.
  EXPECT_TRUE(returns_without_a_writer(dir / "config.json", [&] {
    EXPECT_EQ(SettingsFile(dir / "config.json").values(), nlohmann::ordered_json::object());
  }));
  // Valid, but padded past the bound.
  std::string text = "{\"destino\": \"/fotos\"}";
  // The text has 21 characters, so SETTINGS_MAX_BYTES + 1 - 21 spaces after the brace make it
  // exactly one byte too long. JSON allows blanks there, so only the size can be the reason for
  // refusing it.
  text.insert(1, SETTINGS_MAX_BYTES + 1 - text.size(), ' ');
  write_file(dir / "big.json", text);
  EXPECT_EQ(SettingsFile(dir / "big.json").destino(), QString());
  // One space less gives exactly SETTINGS_MAX_BYTES, which shows that the bound itself is still
  // accepted.
  text.erase(1, 1);
  write_file(dir / "big.json", text);
  EXPECT_EQ(SettingsFile(dir / "big.json").destino(), QStringLiteral("/fotos")) << "up to the bound it is read";
}

TEST_F(MainWindowTest, SaveFailureIsSilentAndKeepsTheSettingsInMemory) {
  MainWindow& w = make_window();
  dest_entry()->setText(QStringLiteral("/fotos"));
  const fs::path blocked = dir / "config.json";
  fs::create_directories(blocked);  // a folder where the file should go: rename fails
  w.session().settings().save();
  // The new value is in memory although nothing reached the disk, so a failed write must not roll
  // the fields back.
  EXPECT_EQ(w.session().settings().values()["destino"], "/fotos");
  // The single entry is the blocking folder itself; a temporary file left after the failed rename
  // would show up as a second name.
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"config.json"});
  EXPECT_TRUE(fs::is_directory(blocked));
}

// ---- threshold ----

struct GapCase {
  // Raw JSON spliced in after the key, so a case that wants a text has to bring its own quotes, as
  // "\"seis\"" does.
  const char* stored;
  double hours;
  // The number as shown to the user, without a trailing .0, so 6.0 hours reads "6" while 6.5 stays
  // "6.5".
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
  // Read after the save, since the point is what the settings hold then and not what the file said
  // at the start.
  const auto& stored = w.session().settings().values()["umbral_horas"];
  EXPECT_EQ(stored.get<double>(), GetParam().hours);
  // A stored integer 6 has to come out as a float, otherwise the file would say 6 instead of 6.0
  // and its exact text would change.
  EXPECT_TRUE(stored.is_number_float());
}

// Rounding works on half hours: 6.3 is 12.6 halves, so 13 and 6.5 hours. Ties go to the even
// count: 6.25 is 12.5 halves, so 12 and 6.0, while 6.75 is 13.5 halves, so 14 and 7.0. Values
// outside the range end at 1 or 12, and a text gives the default of 6.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsGap,
                         ::testing::Values(GapCase{"6.3", 6.5, "6.5"}, GapCase{"6.25", 6.0, "6"},
                                           GapCase{"6.75", 7.0, "7"}, GapCase{"6", 6.0, "6"},
                                           GapCase{"1.2", 1.0, "1"}, GapCase{"11.9", 12.0, "12"},
                                           GapCase{"0.2", 1.0, "1"}, GapCase{"40", 12.0, "12"},
                                           GapCase{"-3", 1.0, "1"}, GapCase{"\"seis\"", 6.0, "6"}));

TEST_F(MainWindowTest, MovingTheSliderUpdatesTheLabelButSavesNothing) {
  MainWindow& w = make_window();
  // The slider counts half hours, so position 5 means 2.5 hours.
  gap_slider()->setValue(5);
  EXPECT_EQ(w.gap_var(), 2.5);
  EXPECT_EQ(gap_label()->text(), "2.5 h sin fotos = otro trabajo");
  // No file was given at the start, so the empty text shows that moving the slider wrote none. The
  // threshold reaches the disk with a later save.
  EXPECT_EQ(config_text(), "");
}

// ---- verificar_copias ----

struct VerifyCase {
  const char* name;
  const char* text;  // nullptr: no file
  // Expected of both the setting and the check box, so the two cannot drift apart unnoticed.
  bool verify;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class SettingsVerify : public MainWindowTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(SettingsVerify, TheCheckBoxShowsTheSettingWhichIsOnUnlessTurnedOff) {
  if (GetParam().text) cfg_text = GetParam().text;
  MainWindow& w = make_window();
  EXPECT_EQ(w.session().settings().verificar_copias(), GetParam().verify);
  EXPECT_EQ(verify_check()->isChecked(), GetParam().verify);
  EXPECT_EQ(verify_check()->text(), "Verificar cada copia");
}

// A stored false is the one case that turns verification off. The text "no" is not a boolean, so
// it counts as not stored and the default, on, applies.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsVerify,
                         ::testing::Values(VerifyCase{"Missing", nullptr, true},
                                           VerifyCase{"NotStored", R"({"destino": "/fotos"})", true},
                                           VerifyCase{"Off", R"({"verificar_copias": false})", false},
                                           VerifyCase{"On", R"({"verificar_copias": true})", true},
                                           VerifyCase{"AText", R"({"verificar_copias": "no"})", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- destino_2 ----

// The backup folder's field shows the setting, empty when it is missing or
// not a text; a chosen folder is saved at once, under the chooser's title.
TEST_F(MainWindowTest, TheBackupFieldShowsDestino2AndTheChooserSavesIt) {
  // std::pair deduces two const char* from the literals, so the three elements share one type and
  // can form the list the loop runs over.
  for (const auto& [text, shown] : {std::pair{R"({"destino": "/fotos"})", ""},
                                    std::pair{R"({"destino_2": 7})", ""},
                                    std::pair{R"({"destino_2": "/respaldo"})", "/respaldo"}}) {
    SCOPED_TRACE(text);
    cfg_text = text;
    MainWindow& w = make_window();
    EXPECT_EQ(w.session().settings().destino_2(), QString::fromUtf8(shown));
    EXPECT_EQ(w.backup_var(), QString::fromUtf8(shown));
    // Destroys the window that w refers to before the next round makes another, so w must not be
    // used after this.
    window.reset();
  }
  cfg_text = R"({"destino": "/fotos"})";
  MainWindow& w = make_window();
  // The answer has to be in place before browse_backup() runs, because the faked chooser returns
  // it during that call.
  dialogs->folder_answer = QStringLiteral("/discos/respaldo");
  w.browse_backup();
  EXPECT_EQ(w.backup_var(), QStringLiteral("/discos/respaldo"));
  EXPECT_EQ(dialogs->folder_titles.back(), QStringLiteral("Elegir carpeta de copia de seguridad"));
  // browse_backup() is the last action before this, with no explicit save, so finding the key in
  // the file proves that the choice was stored at once.
  EXPECT_THAT(config_text(), HasSubstr("\"destino_2\": \"/discos/respaldo\""));
}

TEST_F(MainWindowTest, TogglingTheCheckBoxSavesTheSettingAtOnceAndTheNextStartReadsItBack) {
  cfg_text = R"({"destino": "/fotos", "umbral_horas": 6.5})";
  make_window().show();  // laid out, so a click lands on the check box
  QTest::mouseClick(verify_check(), Qt::LeftButton);
  EXPECT_FALSE(session().settings().verificar_copias());
  // verificar_copias was not in the file, so it is added at the end and the two earlier keys keep
  // their places and values.
  EXPECT_EQ(config_text(),
            "{\n  \"destino\": \"/fotos\",\n  \"umbral_horas\": 6.5,\n  \"verificar_copias\": false\n}");

  // The first window goes before the second is made, so the state of the check box can come from
  // the file alone.
  window.reset();
  cfg_text.reset();  // the next start reads the file the first one wrote
  make_window().show();
  EXPECT_FALSE(verify_check()->isChecked());
  QTest::mouseClick(verify_check(), Qt::LeftButton);
  EXPECT_TRUE(session().settings().verificar_copias());
  // The second click has to replace the stored false, which shows that turning verification back
  // on is written too and not left to the default.
  EXPECT_NE(config_text().find("\"verificar_copias\": true"), std::string::npos);
}

// ---- location ----

// Where the program finds its own files and its settings, from where its
// executable is. Home is /home/ana, the configuration folder /home/ana/.config.
struct LayoutCase {
  const char* name;
  // Empty stands for an executable whose location is not known.
  const char* executable;
  Installation installation;
  const char* resources;
  const char* config_file;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ProgramFiles : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ProgramFiles, FollowFromWhereTheExecutableIs) {
  const LayoutCase& c = GetParam();
  // The second argument is the source folder. It shows up in the result when the executable's path
  // matches no installed layout, and is ignored otherwise.
  const ProgramLayout layout = program_layout(c.executable, "/src/quenlix");
  EXPECT_EQ(layout.installation, c.installation);
  EXPECT_EQ(layout.resources, fs::path(c.resources));
  EXPECT_EQ(config_file_for(layout, "/home/ana", "/home/ana/.config"), fs::path(c.config_file));
}

// A program directly inside a bin folder is installed under that folder's parent: /usr/bin/quenlix
// gives the prefix /usr and so /usr/share/quenlix. A bin folder higher up does not count, as in
// /home/ana/bin/quenlix-build/app/quenlix. Contents/MacOS makes a bundle only below a folder
// ending in .app. Whatever matches neither shape, the empty path included, falls back to the
// source tree.
INSTANTIATE_TEST_SUITE_P(
    Settings, ProgramFiles,
    ::testing::Values(
        LayoutCase{"BuildFolder", "/src/quenlix/build/app/quenlix", Installation::source_tree, "/src/quenlix",
                   "/src/quenlix/config.json"},
        LayoutCase{"BuildFolderUnderABinFolder", "/home/ana/bin/quenlix-build/app/quenlix",
                   Installation::source_tree, "/src/quenlix", "/src/quenlix/config.json"},
        LayoutCase{"UnknownExecutable", "", Installation::source_tree, "/src/quenlix", "/src/quenlix/config.json"},
        LayoutCase{"InstalledInUsr", "/usr/bin/quenlix", Installation::prefix, "/usr/share/quenlix",
                   "/home/ana/.config/Quenlix/config.json"},
        LayoutCase{"InstalledForOneUser", "/home/ana/.local/bin/quenlix", Installation::prefix,
                   "/home/ana/.local/share/quenlix", "/home/ana/.config/Quenlix/config.json"},
        LayoutCase{"InstalledAtTheRoot", "/bin/quenlix", Installation::prefix, "/share/quenlix",
                   "/home/ana/.config/Quenlix/config.json"},
        LayoutCase{"MacBundle", "/Applications/Quenlix.app/Contents/MacOS/Quenlix", Installation::mac_bundle,
                   "/Applications/Quenlix.app/Contents/Resources",
                   "/home/ana/Library/Application Support/Quenlix/config.json"},
        LayoutCase{"BundleShapeWithoutApp", "/opt/Quenlix/Contents/MacOS/Quenlix", Installation::source_tree,
                   "/src/quenlix", "/src/quenlix/config.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigPath, SourceTreeTouchesNothing) {
  TempDir home, source;
  const ProgramLayout layout{Installation::source_tree, source.path()};
  // The home and configuration folders are passed although this layout does not use them, so that
  // the checks below can show that they stay empty.
  EXPECT_EQ(config_path(layout, home.path(), home / ".config"), source / "config.json");
  EXPECT_TRUE(fs::is_empty(home.path()));
  EXPECT_TRUE(fs::is_empty(source.path()));
}

TEST(ConfigPath, MacBundleCopiesTheLegacyFileOnceByteForByte) {
  TempDir home;
  const ProgramLayout bundle{Installation::mac_bundle, "/unused"};
  const fs::path support = home / "Library" / "Application Support";
  // The line break, the escaped é and the blanks at the end would not survive parsing and writing
  // again, so equal bytes prove a plain copy.
  const std::string legacy_bytes = "{\"destino\": \"/Volumes/Archivo\",\n\"x\": \"\\u00e9\"}  \n";
  write_file(support / "Morvane" / "config.json", legacy_bytes);

  // The call does more than name the path: it also creates the folder and brings the legacy file
  // over, so the checks below depend on it.
  const fs::path file = config_path(bundle, home.path(), home / ".config");
  EXPECT_EQ(file, support / "Quenlix" / "config.json");
  EXPECT_EQ(read_file(file), legacy_bytes);
  // The legacy file is copied, not moved, so it stays usable where it was.
  EXPECT_EQ(read_file(support / "Morvane" / "config.json"), legacy_bytes);
  EXPECT_THAT(folder_names(support / "Quenlix"), ElementsAre("config.json"));

  // Once the new file exists the legacy one is never read again.
  write_file(file, "{}");
  // Called for its side effect alone; a second copy would overwrite the "{}" written just before.
  config_path(bundle, home.path(), home / ".config");
  EXPECT_EQ(read_file(file), "{}");
}

TEST(ConfigPath, OutsideTheSourceTreeWithoutAnyFileMakesTheFolderOnly) {
  for (const Installation installation : {Installation::mac_bundle, Installation::prefix}) {
    TempDir home;
    const fs::path file = config_path({installation, "/unused"}, home.path(), home / ".config");
    // The folder must exist for a later save to write in it, but no empty settings file is
    // invented.
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST(ConfigPath, InstalledUnderAPrefixNeverTakesTheLegacyFile) {
  TempDir home;
  write_file(home / "Library" / "Application Support" / "Morvane" / "config.json", "{}");
  // The configuration folder is called conf here, not .config, which shows that the argument is
  // used and not a path built from home.
  const fs::path file = config_path({Installation::prefix, "/unused"}, home.path(), home / "conf");
  EXPECT_EQ(file, home / "conf" / "Quenlix" / "config.json");
  // The folder is there but holds nothing, although a legacy file lies in the place where a bundle
  // would look for it.
  EXPECT_THAT(folder_names(file.parent_path()), IsEmpty());
}

}  // namespace
}  // namespace quenlix::test
