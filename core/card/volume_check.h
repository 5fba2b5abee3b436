#pragma once
// Whether the disk a destination lives on is there. A folder under a volume
// root (/Volumes/{name}, /media/<user>/{name}, /run/media/<user>/{name})
// whose disk is unplugged is a plain folder, or nothing, on the system
// disk: copying there would fill the system disk and never reach the disk
// the photographer meant.

#include "core/base/mount_table.h"
#include "core/card/scanner.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace quenlix {

// The volume folder `dest` needs and that is no mount point: when `dest`
// lies under one of `roots` as root/{name}/… (the deepest such root, so
// /media/<user> wins over /media), root/{name} unless a file system is
// mounted there; nothing otherwise: for a path under no root, and for a
// root itself (/media/<user>, which lies under /media).
std::optional<std::filesystem::path> unmounted_volume(
    const std::filesystem::path& dest, const std::vector<std::filesystem::path>& roots = default_volume_roots(),
    const std::filesystem::path& mount_table = MOUNT_TABLE);

}  // namespace quenlix
