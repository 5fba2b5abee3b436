// seleccion.json's text: what is written is read back, tags that cannot be
// told from another card's are left out, and anything that is not exactly
// what is written is refused whole.

#include "app/services/selection_file.h"

#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

TEST(SelectionFile, LivesBesideConfigJson) {
  EXPECT_EQ(selection_file_for("/home/ana/.config/Quenlix/config.json"),
            fs::path("/home/ana/.config/Quenlix/seleccion.json"));
}

TEST(SelectionFile, WhatIsWrittenReadsBackInOrderOneTagALine) {
  const std::list<TaggedFile> files{
      {"/media/ana/EOS_DIGITAL/DCIM/100CANON/IMG_0001.CR3", FileIdentity{25'000'000, 1'778'836'800'123'456'789}},
      {"/media/ana/Tarjeta Boda «2»/DSC 0002 \"%F\".NEF", FileIdentity{0, -1'000'000'000}},
      {"/desaparecida/IMG_0003.CR3", std::nullopt},  // not readable when tagged: not kept
  };
  const std::string text = selection_text(files);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << "pure ASCII";
  const auto read = parse_selection(text);
  ASSERT_TRUE(read.has_value()) << text;
  EXPECT_THAT(*read, ElementsAre(files.front(), *std::next(files.begin())));
  EXPECT_THAT(parse_selection(selection_text({})), ::testing::Optional(::testing::IsEmpty()));
}

TEST(SelectionFile, AnythingButWhatIsWrittenIsRefusedWhole) {
  const char* const refused[] = {
      "",
      "{ \"fotos\": [",
      "[]",
      "{}",
      "{\"fotos\": {}}",
      "{\"fotos\": [{\"ruta\": \"/a.CR3\", \"bytes\": 1}]}",
      "{\"fotos\": [{\"ruta\": \"/a.CR3\", \"bytes\": -1, \"modificado_ns\": 5}]}",
      "{\"fotos\": [{\"ruta\": 7, \"bytes\": 1, \"modificado_ns\": 5}]}",
      "{\"fotos\": [{\"ruta\": \"/a.CR3\", \"bytes\": 1, \"modificado_ns\": 5.5}]}",
      "{\"fotos\": [{\"ruta\": \"/a.CR3\", \"bytes\": 1, \"modificado_ns\": 5}, 3]}",
  };
  for (const char* text : refused) EXPECT_EQ(parse_selection(text), std::nullopt) << text;
}

TEST(SelectionFile, NoFileMeansNoTagsAndNoWarning) {
  TempDir dir;
  const LoadedSelection loaded = load_selection(dir / "seleccion.json");
  EXPECT_TRUE(loaded.files.empty());
  EXPECT_FALSE(loaded.warning.has_value());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace quenlix::test
