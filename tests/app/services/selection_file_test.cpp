// seleccion.json's text: what is written is read back, any path byte for
// byte, tags that cannot be told from another card's are left out, and
// anything that is not exactly what is written is refused whole. Reading
// never waits on a FIFO nor takes a file of any size, and two copies of the
// program writing the file keep each other's tags.

#include "app/services/selection_file.h"

#include "tests/support/fifo.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <unistd.h>

namespace quenlix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

TEST(SelectionFile, LivesBesideConfigJson) {
  EXPECT_EQ(selection_file_for("/home/ana/.config/Quenlix/config.json"),
            fs::path("/home/ana/.config/Quenlix/seleccion.json"));
}

TEST(SelectionFile, WhatIsWrittenReadsBackInOrderOneTagALine) {
  // The second path holds quotes, a backslash, a percent sign and non-ASCII letters, which the
  // text must escape and restore. Its size of zero and negative time are valid values too, not
  // marks for a missing identity.
  const std::list<TaggedFile> files{
      {"/media/ana/EOS_DIGITAL/DCIM/100CANON/IMG_0001.CR3", FileIdentity{25'000'000, 1'778'836'800'123'456'789}},
      {"/media/ana/Tarjeta Boda «2»/DSC 0002 \"%F\" [{\\\"}].NEF", FileIdentity{0, -1'000'000'000}},
      {"/desaparecida/IMG_0003.CR3", std::nullopt},  // not readable when tagged: not kept
  };
  const std::string text = selection_text(files);
  // The newlines follow the opening brace, the opening bracket, each of the two kept tags and the
  // closing bracket: five, with none at the very end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
  // The unsigned type matters: where plain char is signed, a byte such as 0xC3 would be negative
  // and pass as less than 0x80.
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << "pure ASCII";
  const auto read = parse_selection(text);
  ASSERT_TRUE(read.has_value()) << text;
  EXPECT_THAT(*read, ElementsAre(files.front(), *std::next(files.begin())));
  // An empty selection reads back as an empty list, which differs from the nullopt given for text
  // that is refused.
  EXPECT_THAT(parse_selection(selection_text({})), ::testing::Optional(::testing::IsEmpty()));
}

TEST(SelectionFile, AnythingButWhatIsWrittenIsRefusedWhole) {
  // Most of these are one step from valid: a key missing, a negative size, a fractional time, a
  // wrong type, or a key too many. "2f6" has an odd number of hex digits and "2fzz" has digits
  // that are not hex. One bad entry after a good one refuses the whole text, so a caller never
  // gets part of a list.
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
      "{\"fotos\": [{\"ruta_hex\": \"2f6\", \"bytes\": 1, \"modificado_ns\": 5}]}",
      "{\"fotos\": [{\"ruta_hex\": \"2fzz\", \"bytes\": 1, \"modificado_ns\": 5}]}",
      "{\"fotos\": [{\"ruta_hex\": 47, \"bytes\": 1, \"modificado_ns\": 5}]}",
      "{\"fotos\": [{\"ruta\": \"/a\", \"ruta_hex\": \"2f61\", \"bytes\": 1, \"modificado_ns\": 5}]}",
      "{\"fotos\": [], \"mas\": [[[[]]]]}",
  };
  for (const char* text : refused) EXPECT_EQ(parse_selection(text), std::nullopt) << text;
}

TEST(SelectionFile, APathThatIsNotUtf8ReadsBackByteForByteAndTheTextStaysAscii) {
  const char* const paths[] = {
      "/media/ana/NO NAME/DCIM/IMG_\xE9t\xE9.CR3",  // Latin-1
      "/card/cut\xC3",                               // a sequence cut short
      "/card/\xC0\xAF.CR3",                          // an overlong "/"
      "/card/\xED\xA0\x80.CR3",                      // a surrogate
      "/card/\xFF\xFE.NEF",
  };
  std::list<TaggedFile> files;
  for (const char* path : paths) files.push_back({path, FileIdentity{7, 8}});
  const std::string text = selection_text(files);
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
  // Paths are compared as well as identities, so a byte swapped for a replacement character on the
  // way would fail here.
  EXPECT_THAT(parse_selection(text), ::testing::Optional(::testing::ElementsAreArray(files))) << text;
}

TEST(SelectionFile, AFileWrittenBeforePathsCouldBeHexadecimalStillReads) {
  const char* text =
      "{\n  \"fotos\": [\n    {\"bytes\":25000000,\"modificado_ns\":1778836800123456789,"
      "\"ruta\":\"/media/ana/Tarjeta Boda \\u00ab2\\u00bb/IMG_0001.CR3\"}\n  ]\n}";
  EXPECT_THAT(parse_selection(text),
              ::testing::Optional(ElementsAre(TaggedFile{"/media/ana/Tarjeta Boda «2»/IMG_0001.CR3",
                                                         FileIdentity{25'000'000, 1'778'836'800'123'456'789}})));
}

TEST(SelectionFile, AFifoOrAFileOverTheBoundIsSetAsideAtOnce) {
  TempDir dir;
  const fs::path file = dir / "seleccion.json";
  LoadedSelection loaded;
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here, so a plain open would hang the program at its start.
  EXPECT_TRUE(test::returns_without_a_writer(file, [&] { loaded = load_selection(file); }));
  EXPECT_TRUE(loaded.files.empty());
  EXPECT_TRUE(loaded.warning.has_value());
  EXPECT_TRUE(fs::is_fifo(dir / "seleccion.json.bad"));

  // Valid, but padded past the bound.
  std::string text = selection_text({{"/card/IMG_0001.CR3", FileIdentity{1, 2}}});
  // The spaces go in before the last character, where JSON allows them, and their number brings
  // the text to exactly one byte over the bound.
  text.insert(text.size() - 1, SELECTION_MAX_BYTES + 1 - text.size(), ' ');
  ASSERT_EQ(text.size(), SELECTION_MAX_BYTES + 1);
  // This shows that the content itself is valid, so the refusal below can only come from the size.
  ASSERT_TRUE(parse_selection(text).has_value());
  write_file(file, text);
  loaded = load_selection(file);
  EXPECT_TRUE(loaded.files.empty());
  EXPECT_TRUE(loaded.warning.has_value());
  // The set-aside name was still taken by the FIFO from the first half; the newer file has
  // replaced it.
  EXPECT_EQ(fs::file_size(dir / "seleccion.json.bad"), SELECTION_MAX_BYTES + 1);
  EXPECT_FALSE(fs::exists(file));
}

// The size stands for the file's identity: tag("/a", 1) and tag("/a", 2) are different files at
// the same path.
TaggedFile tag(const char* path, std::uintmax_t size = 1) { return {path, FileIdentity{size, 1}}; }

struct MergeCase {
  const char* what;
  // Three states meet here: what the file holds now, what this copy last knew as its own, and what
  // it has tagged at present. The difference between base and now is this copy's change, and that
  // change is applied to on_disk.
  std::vector<TaggedFile> on_disk, base;
  std::list<TaggedFile> now;
  std::list<TaggedFile> merged;
};

// To trace one: with a and x on disk, base a and now b, a, the only change is the added b. The
// disk's order stays and b goes last, giving a, x, b. A path whose identity changed counts as
// removed and added, so it moves to the end.
const MergeCase MERGE_CASES[] = {
    {"no other copy wrote: this copy's tags", {tag("/a"), tag("/b")}, {tag("/a"), tag("/b")}, {tag("/b"), tag("/c")},
     {tag("/b"), tag("/c")}},
    {"the other copy's tags stay", {tag("/a"), tag("/x")}, {tag("/a")}, {tag("/a")}, {tag("/a"), tag("/x")}},
    {"a tag made here goes last", {tag("/a"), tag("/x")}, {tag("/a")}, {tag("/b"), tag("/a")},
     {tag("/a"), tag("/x"), tag("/b")}},
    {"untagged here goes", {tag("/a"), tag("/x")}, {tag("/a")}, {}, {tag("/x")}},
    {"untagged by the other copy stays so", {tag("/x")}, {tag("/a"), tag("/x")}, {tag("/a"), tag("/x")}, {tag("/x")}},
    {"tagged here for another file takes the path over", {tag("/a", 1), tag("/x")}, {tag("/a", 1)}, {tag("/a", 2)},
     {tag("/x"), tag("/a", 2)}},
    {"tagged in both copies: once", {tag("/x"), tag("/a")}, {}, {tag("/a")}, {tag("/x"), tag("/a")}},
};

TEST(SelectionFile, AWriteMakesThisCopysChangesOnWhatTheOtherCopyWrote) {
  for (const MergeCase& c : MERGE_CASES)
    EXPECT_THAT(merge_selection(c.on_disk, c.base, c.now), ::testing::ElementsAreArray(c.merged)) << c.what;
}

TEST(SharedSelection, WritesOnlyUnderTheLockAndTheNextSaveBringsTheSameChanges) {
  TempDir dir;
  SharedSelection kept(dir / "seleccion.json");
  EXPECT_TRUE(kept.load().files.empty());
  const std::list<TaggedFile> tags{tag("/card/IMG_0001.CR3")};
  // An flock lock belongs to the open file description, so a second open within this process
  // conflicts just as another process would.
  const int other_copy = ::open((dir / "seleccion.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::flock(other_copy, LOCK_EX), 0);
  // A save that can't get the lock returns false and writes nothing.
  EXPECT_FALSE(kept.save(tags));
  EXPECT_FALSE(fs::exists(dir / "seleccion.json"));
  ::close(other_copy);
  // Closing the descriptor released the lock. The failed save must not have counted these tags as
  // written, or this one would see no change to bring.
  EXPECT_TRUE(kept.save(tags));
  EXPECT_THAT(parse_selection(read_file(dir / "seleccion.json")), ::testing::Optional(ElementsAre(tags.front())));
}

TEST(SharedSelection, EachWriteTakesInWhatTheOtherCopyWroteSinceItsOwnLastWrite) {
  TempDir dir;
  SharedSelection first(dir / "seleccion.json"), second(dir / "seleccion.json");
  first.load();
  second.load();
  const auto kept = [&] { return parse_selection(read_file(dir / "seleccion.json")); };
  ASSERT_TRUE(first.save({tag("/a")}));
  // The second copy loaded before /a was written, so /a is missing from its list without having
  // been untagged by it, and it stays on disk.
  ASSERT_TRUE(second.save({tag("/b")}));
  ASSERT_TRUE(first.save({tag("/a"), tag("/c")}));
  EXPECT_THAT(kept(), ::testing::Optional(ElementsAre(tag("/a"), tag("/b"), tag("/c"))));
  // The base must be the list the first copy last passed, /a and /c, not the merged result.
  // Measured against /a, /b, /c, the missing /b would look untagged here and be lost; as it is,
  // only /a goes.
  ASSERT_TRUE(first.save({tag("/c")}));  // nothing written in between
  EXPECT_THAT(kept(), ::testing::Optional(ElementsAre(tag("/b"), tag("/c"))));
}

TEST(SelectionFile, NoFileMeansNoTagsAndNoWarning) {
  TempDir dir;
  const LoadedSelection loaded = load_selection(dir / "seleccion.json");
  EXPECT_TRUE(loaded.files.empty());
  EXPECT_FALSE(loaded.warning.has_value());
  // Loading leaves no trace in the folder either: no empty selection, no lock file and no .bad
  // file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace quenlix::test
