#pragma once
// Whether folders are one on the disk, whatever paths lead to them. A link,
// a bind mount, a disk mounted twice, a case variant of a path on a disk
// that ignores case, and macOS's /System/Volumes/Data all reach one device
// and inode by another text, so paths are compared by those.

#include <filesystem>

namespace quenlix {

// Whether `a` and `b` are one folder, or one holds the other. Each path
// counts by its deepest part that exists, as a device and inode, and the
// names below it that do not exist yet. A path holds another when its
// folder is the other's or one of the folders above it (as the disk has
// them: ".." after ".."); a path that does not exist whole holds another
// that starts from the same folder and continues with the same names.
bool folders_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `a` and `b` both exist and are one file or folder on the disk.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quenlix
