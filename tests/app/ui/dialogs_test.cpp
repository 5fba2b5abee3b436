// Where the folder choosers open.

#include "app/ui/dialogs.h"

#include "app/ui/path_text.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>

namespace quenlix {
namespace {

namespace fs = std::filesystem;

struct StartCase {
  const char* name;
  const char* field;  // "{dir}" stands for an existing folder of the test
  const char* start;  // "{dir}" as above, "{home}" the home folder given
};

// GoogleTest finds this through argument-dependent lookup, so a failing case is reported by its
// name and not as the bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class ChooserStart : public ::testing::TestWithParam<StartCase> {};

// Both texts of a case pass through expand, so the expected folder is written with the same
// placeholders as the field. "casa" is never created on disk: home has to come back as given,
// without a check that it exists.
TEST_P(ChooserStart, OpensAtTheFieldsFolderOrAtHome) {
  const test::TempDir dir;
  fs::create_directories(dir / "Fotos 2024");
  test::write_file(dir / "foto.jpg", "x");
  const QString home = to_qstring(dir / "casa");
  const auto expand = [&](const char* text) {
    // Texts without a placeholder, such as "." or the blanks, pass through unchanged.
    return QString::fromUtf8(text).replace(QStringLiteral("{dir}"), to_qstring(dir.path())).replace(
        QStringLiteral("{home}"), home);
  };
  EXPECT_EQ(chooser_start_folder(expand(GetParam().field), home), expand(GetParam().start));
}

// The lambda turns each name into part of a test's name, so the names must be unique and hold
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, ChooserStart,
    ::testing::Values(StartCase{"Empty", "", "{home}"},                                  //
                      StartCase{"Blank", "   ", "{home}"},                               //
                      StartCase{"ExistingFolder", "{dir}/Fotos 2024", "{dir}/Fotos 2024"},  //
                      StartCase{"Trimmed", "  {dir}/Fotos 2024 ", "{dir}/Fotos 2024"},   //
                      StartCase{"Gone", "{dir}/borrada", "{home}"},                      //
                      StartCase{"AFile", "{dir}/foto.jpg", "{home}"},                    //
                      StartCase{"Relative", ".", "{home}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlix
