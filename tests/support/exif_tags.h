#pragma once
// Gives test photo files EXIF tags with the real exiftool, the way a camera
// would have written them.

#include <filesystem>
#include <string>
#include <vector>

namespace quenlix::test {

// Writes tag assignments such as "-DateTimeOriginal=2026:05:15 23:45:12" into
// `file` in place. Throws when exiftool is missing or the file is not updated.
void write_exif_tags(const std::filesystem::path& file, const std::vector<std::string>& assignments);

}  // namespace quenlix::test
