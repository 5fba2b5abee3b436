#pragma once
// The system's mount table: where each file system is mounted, and from
// what. The check that a destination's disk is there reads it, and so can a
// volume watcher or an eject, which need mount points and their devices.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

struct Mount {
  std::filesystem::path point;  // where it is mounted
  std::string source;           // what: a device (/dev/sdb1), a share (//server/fotos) or a name (tmpfs)
  std::string type;             // the file system: ext4, vfat, exfat, apfs…
};

// Linux's table of this process's mounts.
inline constexpr const char* MOUNT_TABLE = "/proc/self/mountinfo";

// The mounts of a text in the format of /proc/self/mountinfo, in its order:
// per line an id, the parent's id, major:minor, the root, the mount point,
// its options, optional fields up to a "-", the type, the source and the
// super block's options. A space, tab, newline or backslash inside a field
// is written as an octal escape (\040, \011, \012, \134), which is undone.
// A line that is not such a line is passed over.
std::vector<Mount> parse_mountinfo(std::string_view text);

// The system's mounts: the table at `table`, read and parsed. macOS has no
// such file; there the default table gives getmntinfo()'s list instead.
// Empty when they cannot be read.
std::vector<Mount> read_mounts(const std::filesystem::path& table = MOUNT_TABLE);

// The mount whose point is `folder`, compared as an absolute, normal path
// and, when the folder exists, by its real path too; nothing when none is.
std::optional<Mount> mount_at(const std::filesystem::path& folder, const std::vector<Mount>& mounts);

// Whether a file system is mounted at `folder`: by the table at `table`, or
// on macOS with the default table by statfs (the file system holding the
// folder is mounted at the folder itself).
bool is_mount_point(const std::filesystem::path& folder, const std::filesystem::path& table = MOUNT_TABLE);

}  // namespace quenlix
