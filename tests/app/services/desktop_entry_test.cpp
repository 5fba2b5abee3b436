// Reading a desktop entry as desktops do: the keys of its main group, and
// what its Exec line asks to run.

#include "app/services/desktop_entry.h"

#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The files go between the two lists: head is the program with the arguments before them, tail is
// what comes after.
struct ExecCase {
  const char* exec;
  std::vector<std::string> head, tail;
};

// The last case shows most of the rules: %k becomes the entry's path, %% one percent sign, and
// codes such as %d vanish. The first file code, %F, ends the head; the later %U and %f leave
// nothing behind, so "--y%f" is "--y".
const ExecCase EXEC_CASES[] = {
    {"darktable %U", {"darktable"}, {}},
    {"rawtherapee", {"rawtherapee"}, {}},
    {"/usr/bin/flatpak run --command=darktable --file-forwarding org.darktable.darktable @@u %U @@",
     {"/usr/bin/flatpak", "run", "--command=darktable", "--file-forwarding", "org.darktable.darktable", "@@u"},
     {"@@"}},
    {"digikam -caption %c %i %f --fin", {"digikam", "-caption", "digiKam", "--icon", "digikam"}, {"--fin"}},
    {R"("/opt/Raw Therapee/rt" "--tag=a \"b\" \$HOME \\ \`x\`" ""   %F)",
     {"/opt/Raw Therapee/rt", R"(--tag=a "b" $HOME \ `x`)", ""},
     {}},
    {"prog %d %D %n %N %v %m --desde=%k 100%% %F %U --y%f", {"prog", "--desde=/apps/x.desktop", "100%"}, {"--y"}},
};

TEST(ParseExec, SplitsAsDesktopsDoAndMarksWhereTheFilesGo) {
  for (const ExecCase& c : EXEC_CASES) {
    const auto editor = parse_exec(c.exec, QStringLiteral("digiKam"), "digikam", "/apps/x.desktop");
    ASSERT_TRUE(editor.has_value()) << c.exec;
    EXPECT_THAT(editor->head, ElementsAreArray(c.head)) << c.exec;
    EXPECT_THAT(editor->tail, ElementsAreArray(c.tail)) << c.exec;
  }
  // With an icon, %i turns into two arguments, as in the digikam case above.
  EXPECT_THAT(parse_exec("prog %i %F", {}, "", {})->head, ElementsAre("prog")) << "no icon, no --icon";
  // Refused are a line without a program, even when it has a file code, and one whose quote is not
  // closed.
  for (const char* refused : {"", "   ", "%F", "prog \"sin cerrar %F"})
    EXPECT_EQ(parse_exec(refused, {}, "", {}), std::nullopt) << refused;
}

}  // namespace
}  // namespace quenlix::test
