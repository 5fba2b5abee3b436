#pragma once
// Where the program's own files are: inside the packaged macOS application,
// or in the source tree when it runs from a build folder.

#include <filesystem>

namespace quenlix {

// True when the running executable sits inside a macOS application bundle
// (…/Name.app/Contents/MacOS/).
bool is_packaged();

// The packaged application's resource folder (…/Contents/Resources) when
// packaged, else the root of the source tree (the folder holding core/).
std::filesystem::path resource_dir();

}  // namespace quenlix
