// Handing picks over: where Lightroom is looked for; for a Linux editor,
// the command that opens the files, finding darktable, digiKam or
// RawTherapee in fake application folders and on a fake PATH, and starting
// the one found with the files, as its own application.

#include "app/services/handoff.h"

#include "tests/support/fake_stay_open.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// ---- finding Lightroom --------------------------------------------------------

struct FindCase {
  const char* what;
  std::vector<std::string> installed;  // folders under the root; a trailing "#" makes a file
  // For a found case this has to equal the full path below the root, so a hit in the wrong folder
  // fails even when the application's name is right.
  std::string found;                   // relative to the root; empty: none
};

// The folder order is by character code: "B" is 66, "a" is 97 and "b" is 98, so "B/" is searched
// first whatever order the folders were created in.
const FindCase FIND_CASES[] = {
    {"nothing installed", {"Safari.app", "Utilities/Terminal.app"}, ""},
    {"Classic in a folder wins over the other at the top",
     {"Adobe Lightroom.app", "Adobe Lightroom Classic/Adobe Lightroom Classic.app"},
     "Adobe Lightroom Classic/Adobe Lightroom Classic.app"},
    {"at the top wins over a folder",
     {"Z/Adobe Lightroom Classic.app", "Adobe Lightroom Classic.app"},
     "Adobe Lightroom Classic.app"},
    {"folders in ascending order, capitals first",
     {"b/Adobe Lightroom.app", "a/Adobe Lightroom.app", "B/Adobe Lightroom.app"},
     "B/Adobe Lightroom.app"},
    {"a file counts too", {"Adobe Lightroom.app#"}, "Adobe Lightroom.app"},
    {"two folders down is too deep", {"Adobe/CC/Adobe Lightroom Classic.app"}, ""},
};

// The name is decided before the place: Classic inside a folder beats the other Lightroom at the
// top. Just one level of folders is searched, so "Adobe/CC/" is not reached.
TEST(FindLightroom, TakesClassicFirstAndForEachNameTheTopBeforeTheFoldersInOrder) {
  for (const FindCase& c : FIND_CASES) {
    // A new root for each case, so that no application from an earlier one can be found.
    TempDir root;
    for (std::string entry : c.installed) {
      if (entry.ends_with('#'))
        write_file(root / entry.substr(0, entry.size() - 1), "");
      else
        fs::create_directories(root / entry);
    }
    const auto found = find_lightroom(root.path());
    if (c.found.empty())
      EXPECT_EQ(found, std::nullopt) << c.what;
    else
      EXPECT_EQ(found, std::optional(root / c.found)) << c.what;
  }
  // A root that does not exist gives no result rather than an exception, as on a system without
  // such a folder.
  EXPECT_EQ(find_lightroom("/no/such/Applications"), std::nullopt);
}

// The command is a list of arguments, not a line for a shell, so quotes, $( ) and semicolons in a
// file name have no effect. A "%F" in a name stays as it is, since the codes of the Exec line were
// dealt with when the head and tail were made.
TEST(EditorCommand, EachFileIsOneArgumentWhateverItsNameAndAFolderEditorGetsTheFolder) {
  const std::vector<fs::path> files{"/fotos/2026/05/15_Boda/IMG 0001 \"%F\" $(rm -rf ~).CR3",
                                    "/fotos/2026/05/15_Boda/it's;%U.NEF"};
  Editor editor{QStringLiteral("darktable"), {"/usr/bin/flatpak", "run", "@@u"}, {"@@"}, false};
  EXPECT_THAT(editor_command(editor, files),
              ElementsAre("/usr/bin/flatpak", "run", "@@u", files[0].string(), files[1].string(), "@@"));
  // Two files from the same folder now become one argument, their folder, in the place where the
  // files were.
  editor.takes_folder = true;
  EXPECT_THAT(editor_command(editor, files), ElementsAre("/usr/bin/flatpak", "run", "@@u", "/fotos/2026/05/15_Boda", "@@"));
}

// ---- finding an editor ------------------------------------------------------------

// Fake XDG data folders (a user's and the system's) and a fake PATH.
class EditorFolders : public ::testing::Test {
 protected:
  // Order counts in both parts: the user's data folder comes before the system's, and "bin" before
  // "sbin" on the PATH.
  EditorSearch search() const { return {{dir / "home-share", dir / "usr-share"}, (dir / "bin").string() + ":" + (dir / "sbin").string()}; }
  void entry(const std::string& root, const std::string& name, const std::string& text) const {
    write_file(dir / root / "applications" / name, text);
  }
  // The file must be executable, as a plain file with the right name is not a program to run.
  // Returns the full path, which is what a found editor's head begins with.
  fs::path program(const std::string& folder, const std::string& name) const {
    write_file(dir / folder / name, "#!/bin/sh\n");
    fs::permissions(dir / folder / name, fs::perms::owner_all);
    return dir / folder / name;
  }

  TempDir dir;
};

// An application that is not one of the known editors counts for nothing, even with both an entry
// and a program. An empty search, with no folders and no PATH, also just finds none.
TEST_F(EditorFolders, NothingInstalledFindsNothing) {
  entry("usr-share", "org.gnome.eog.desktop", "[Desktop Entry]\nExec=eog %U\n");
  program("bin", "eog");
  EXPECT_EQ(find_editor(search()), std::nullopt);
  EXPECT_EQ(find_editor({}), std::nullopt);
}

struct EntryCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> entries;  // root/applications/<first>: its text
  std::vector<std::string> programs;                          // folder/name, made executable
  const char* found;                                          // the editor's name; "" none
  // The first item is a path below the test folder, because the program named in the Exec line is
  // expected as the full path where it was found.
  std::vector<std::string> head;                              // relative to the test folder when it has a slash
  bool takes_folder;
};

// Things to note in the texts: "\\s" reaches the file as \s, which desktop entries read as a
// space, so "--library" is an argument of its own. %c gives "digiKam" although that entry has no
// Name key, and the Exec of a later group, "no", is not taken.
const EntryCase ENTRY_CASES[] = {
    {"darktable by its entry",
     {{"usr-share/org.darktable.darktable.desktop", "[Desktop Entry]\nName=darktable\nExec=darktable %U\n"}},
     {"bin/darktable"}, "darktable", {"bin/darktable"}, false},
    {"darktable by its older entry, the program in the second PATH folder",
     {{"usr-share/darktable.desktop", "[Desktop Entry]\nExec=darktable\\s--library :memory: %U\n"}},
     {"sbin/darktable"}, "darktable", {"sbin/darktable", "--library", ":memory:"}, false},
    {"digiKam by its entry",
     {{"usr-share/org.kde.digikam.desktop", "# KDE\n[Desktop Entry]\nExec = digikam -caption \"%c\" %U\n"}},
     {"bin/digikam"}, "digiKam", {"bin/digikam", "-caption", "digiKam"}, true},
    {"RawTherapee by its entry",
     {{"home-share/rawtherapee.desktop", "[Desktop Entry]\nExec=rawtherapee %f\n[Desktop Action x]\nExec=no\n"}},
     {"bin/rawtherapee"}, "RawTherapee", {"bin/rawtherapee"}, true},
    {"darktable before digiKam",
     {{"usr-share/org.kde.digikam.desktop", "[Desktop Entry]\nExec=digikam\n"},
      {"usr-share/darktable.desktop", "[Desktop Entry]\nExec=darktable\n"}},
     {"bin/darktable", "bin/digikam"}, "darktable", {"bin/darktable"}, false},
    {"any entry before a program on the PATH",
     {{"usr-share/rawtherapee.desktop", "[Desktop Entry]\nExec=rawtherapee\n"}},
     {"bin/darktable", "bin/rawtherapee"}, "RawTherapee", {"bin/rawtherapee"}, true},
    {"on the PATH alone, in order",
     {}, {"sbin/rawtherapee", "sbin/digikam"}, "digiKam", {"sbin/digikam"}, true},
    {"the user's entry hides the system's",
     {{"home-share/org.darktable.darktable.desktop", "[Desktop Entry]\nHidden=true\n"},
      {"usr-share/org.darktable.darktable.desktop", "[Desktop Entry]\nExec=darktable %U\n"},
      {"usr-share/org.kde.digikam.desktop", "[Desktop Entry]\nExec=digikam %U\n"}},
     {"bin/digikam"}, "digiKam", {"bin/digikam"}, true},
    {"the user's entry wins over the system's",
     {{"home-share/org.darktable.darktable.desktop", "[Desktop Entry]\nExec=darktable --mine %U\n"},
      {"usr-share/org.darktable.darktable.desktop", "[Desktop Entry]\nExec=darktable %U\n"}},
     {"bin/darktable"}, "darktable", {"bin/darktable", "--mine"}, false},
    {"an entry whose program is gone counts as none",
     {{"usr-share/org.darktable.darktable.desktop", "[Desktop Entry]\nExec=/opt/darktable/bin/darktable %U\n"}},
     {}, "", {}, false},
};

TEST_F(EditorFolders, TakesTheFirstEditorByEntryThenByProgramName) {
  for (const EntryCase& c : ENTRY_CASES) {
    // All cases share one test folder, so it is emptied and made again each time; a program left
    // from the case before would otherwise be found on the PATH.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    for (const auto& [where, text] : c.entries)
      entry(fs::path(where).parent_path(), fs::path(where).filename(), text);
    for (const std::string& p : c.programs) program(fs::path(p).parent_path(), fs::path(p).filename());
    const std::optional<Editor> editor = find_editor(search());
    // An empty name means that no editor is expected. The case ends here, as it has no head to
    // compare.
    if (!*c.found) {
      EXPECT_EQ(editor, std::nullopt) << c.what;
      continue;
    }
    ASSERT_TRUE(editor.has_value()) << c.what;
    EXPECT_EQ(editor->name, QString::fromUtf8(c.found)) << c.what;
    std::vector<std::string> head = c.head;
    // The expected program is written as "bin/darktable" in the table and made absolute here,
    // since the test folder's path is not known until the test runs.
    head.front() = (dir / head.front()).string();
    EXPECT_THAT(editor->head, ElementsAreArray(head)) << c.what;
    EXPECT_EQ(editor->takes_folder, c.takes_folder) << c.what;
  }
}

// Opening a FIFO for reading normally waits until someone writes to it, which would freeze the
// search for good. The entry must be passed over without waiting, and the search then goes on to
// the PATH.
TEST_F(EditorFolders, AnEntryThatIsAFifoCountsAsNoneAtOnce) {
  program("bin", "darktable");
  std::optional<Editor> editor;
  EXPECT_TRUE(returns_without_a_writer(dir / "home-share" / "applications" / "org.darktable.darktable.desktop",
                                       [&] { editor = find_editor(search()); }));
  ASSERT_TRUE(editor.has_value());
  EXPECT_THAT(editor->head, ElementsAre((dir / "bin" / "darktable").string())) << "found on the PATH instead";
}

// ---- the hand-off ---------------------------------------------------------------

// The editor is a script that writes its arguments, one a line, and its
// process id, then stays on as an editor does.
TEST_F(EditorFolders, TheEditorGetsTheFilesAndStaysWhenTheHandOffEnds) {
  // The script writes to a ".part" file and renames it once complete, so the test cannot read half
  // a list. "exec" puts sleep in the shell's own process, which keeps the id written from $$
  // valid.
  write_file(dir / "bin" / "darktable",
             "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$0.part\" && echo $$ >> \"$0.part\" && "
             "mv \"$0.part\" \"$0.args\"\nexec sleep 30\n");
  fs::permissions(dir / "bin" / "darktable", fs::perms::owner_all);
  entry("usr-share", "org.darktable.darktable.desktop", "[Desktop Entry]\nExec=darktable --x %F --y\n");
  // The first name has a space, quotes and "%F" in it, to show that it passes through the real
  // start of a process as one argument.
  const std::vector<fs::path> files{dir / "15_Boda" / "IMG 1 \"%F\".CR3", dir / "15_Boda" / "IMG_2.CR3"};
  std::vector<std::string> args;
  {
    // The inner block ends the handoff's life before the editor is checked, so the test covers
    // what its destructor does to a running editor.
    LightroomHandoff handoff({dir / "Applications", dir / "bin" / "open", search()});
    EXPECT_EQ(handoff.target().name, QStringLiteral("darktable"));
    EXPECT_EQ(handoff.target().kind, HandoffTarget::Kind::editor);
    EXPECT_EQ(handoff.hand_over(files), QStringLiteral("↗ 2 fotos enviadas a darktable."));
    QElapsedTimer clock;
    clock.start();
    // The file appears some time after the start, so it is polled for up to 10 seconds, with Qt's
    // events handled in between.
    while ((args = lines_of(dir / "bin" / "darktable.args")).empty() && clock.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // "--x", two files and "--y" are four lines, and the process id written last is the fifth.
  ASSERT_EQ(args.size(), 5u);
  EXPECT_THAT(std::vector(args.begin(), args.end() - 1),
              ElementsAre("--x", files[0].string(), files[1].string(), "--y"));
  const pid_t editor = static_cast<pid_t>(std::stol(args.back()));
  // Signal 0 delivers nothing and just reports whether the process exists. The real kill after it
  // ends the script, which would otherwise sleep for 30 seconds beyond the test.
  EXPECT_EQ(::kill(editor, 0), 0) << "the editor is the user's to close";
  ::kill(editor, SIGKILL);
}

TEST_F(EditorFolders, LightroomWinsAndWithNeitherTheButtonKeepsLightroomAndTheWarning) {
  program("bin", "rawtherapee");
  // One object is used while applications come and go around it, so each target() call has to look
  // again instead of keeping its first answer.
  LightroomHandoff handoff({dir / "Applications", dir / "bin" / "open", search()});
  EXPECT_EQ(handoff.target().name, QStringLiteral("RawTherapee"));
  // RawTherapee is still installed at this point, so Lightroom is chosen by rank and not for lack
  // of an editor.
  fs::create_directories(dir / "Applications" / "Adobe Lightroom.app");
  EXPECT_EQ(handoff.target().name, QStringLiteral("Lightroom"));
  EXPECT_EQ(handoff.target().kind, HandoffTarget::Kind::lightroom);
  fs::remove_all(dir / "Applications");
  fs::remove(dir / "bin" / "rawtherapee");
  // With nothing installed the target still has a name for the button to show; the warning comes
  // when photos are handed over.
  EXPECT_EQ(handoff.target().name, QStringLiteral("Lightroom"));
  EXPECT_EQ(handoff.hand_over({dir / "IMG_1.CR3"}), QStringLiteral("⚠ No encontré Lightroom en /Applications."));
  // No value in place of the search means that editors are not looked for at all, and Lightroom
  // stays the target.
  EXPECT_EQ(LightroomHandoff({dir / "Applications", dir / "bin" / "open", std::nullopt}).target().name,
            QStringLiteral("Lightroom"));
  // With a folder opener to look for (Linux), the folder stands in.
  LightroomHandoff with_folder({dir / "Applications", dir / "bin" / "open", search(), "xdg-open"});
  EXPECT_EQ(with_folder.target().kind, HandoffTarget::Kind::folder);
  // Puts the editor back while with_folder is in use, so the same object has to move from the
  // folder to the editor.
  program("bin", "rawtherapee");
  EXPECT_EQ(with_folder.target().kind, HandoffTarget::Kind::editor) << "an editor goes first";
}

}  // namespace
}  // namespace quenlix::test
