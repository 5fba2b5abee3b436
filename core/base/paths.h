#pragma once
// Where the program's own files are: inside the packaged macOS application,
// under the prefix it was installed into, or in the source tree when it runs
// from a build folder.

#include <filesystem>

namespace quenlix {

// How the running program was put where it is.
enum class Installation {
  source_tree,  // run from a build folder: its files are the source tree's
  mac_bundle,   // …/Name.app/Contents/MacOS/exe
  prefix,       // installed on Linux: <prefix>/bin/exe
};

struct ProgramLayout {
  Installation installation = Installation::source_tree;
  // The folder that holds assets/ (and vendor/, where an exiftool may ship).
  std::filesystem::path resources;
};

// Decided from the executable's path alone, touching no file:
// …/Name.app/Contents/MacOS/exe → mac_bundle with …/Contents/Resources;
// <prefix>/bin/exe → prefix with <prefix>/share/quenlix (where the install
// rules put the assets); anything else, an empty path included →
// source_tree with `source_dir`.
ProgramLayout program_layout(const std::filesystem::path& executable, const std::filesystem::path& source_dir);

// program_layout of the running executable and this build's source tree.
ProgramLayout this_program();

// this_program().resources.
std::filesystem::path resource_dir();

// Whether `path` is `folder` or lies under it, compared name by name as
// written (no file is touched): /media/ana/CARD_2 is not under
// /media/ana/CARD.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The folder of the running executable (where the helper programs that ship
// with it are); empty when it cannot be told.
std::filesystem::path program_folder();

}  // namespace quenlix
