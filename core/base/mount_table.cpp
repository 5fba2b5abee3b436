/*
 * Turns the system's mount table into records and matches folders against them. Text passes from
 * read_mounts to parse_mountinfo, which cuts it into lines, and on to parse_line, which picks out
 * the fields. The look-ups compare those records with a folder's normalized and real paths. On
 * macOS the default table name is answered by system calls, while another table path is still read
 * and parsed as text.
 */
#include "core/base/mount_table.h"

#include "core/base/file_io.h"

#ifdef __APPLE__
#include <sys/mount.h>
#include <sys/param.h>
#endif

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// A field with its octal escapes undone; a backslash not followed by three
// octal digits stays as it is.
std::string unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bound keeps all three digits inside the field, so a truncated escape at the end is
    // copied literally.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = line.find(' ');
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  return fields;
}

std::optional<Mount> parse_line(std::string_view line) {
  const std::vector<std::string_view> fields = fields_of(line);
  // Six fixed fields, any optional ones, the "-", then type and source.
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // With one optional field the dash is at index 7, the type at 8 and the source at 9. If no dash
  // is found, dash equals the field count and the line is refused; passing the first test also
  // guarantees that fields[4] exists.
  if (dash + 2 >= fields.size() || fields[4].empty() || fields[4].front() != '/') return std::nullopt;
  // Escapes are undone only after splitting, so a space in a mount point cannot break it into two
  // fields.
  return Mount{fs::path(unescaped(fields[4])), unescaped(fields[dash + 2]), unescaped(fields[dash + 1])};
}

fs::path normal(const fs::path& folder) {
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec).lexically_normal();
  // Normalizing keeps a final slash, and "/mnt/card/" would not equal "/mnt/card". The root is its
  // own parent, so it stays "/".
  if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
  return path;
}

#ifdef __APPLE__
std::vector<Mount> system_mounts() {
  struct statfs* list = nullptr;
  // The list belongs to the C library and must not be freed here; MNT_NOWAIT avoids waiting for
  // each file system to refresh its figures.
  const int count = ::getmntinfo(&list, MNT_NOWAIT);
  std::vector<Mount> mounts;
  for (int i = 0; i < count; ++i) mounts.push_back({list[i].f_mntonname, list[i].f_mntfromname, list[i].f_fstypename});
  return mounts;
}
#endif

}  // namespace

std::vector<Mount> parse_mountinfo(std::string_view text) {
  std::vector<Mount> mounts;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (auto mount = parse_line(text.substr(0, end))) mounts.push_back(std::move(*mount));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return mounts;
}

std::vector<Mount> read_mounts(const fs::path& table) {
#ifdef __APPLE__
  if (table == MOUNT_TABLE) return system_mounts();
#endif
  const auto text = read_binary_file(table);
  return text ? parse_mountinfo(*text) : std::vector<Mount>{};
}

std::optional<Mount> mount_at(const fs::path& folder, const std::vector<Mount>& mounts) {
  const fs::path written = normal(folder);
  std::error_code ec;
  // This fails for a folder that does not exist, which leaves only the written form to compare.
  const fs::path real = fs::canonical(folder, ec);
  for (const Mount& mount : mounts)
    if (mount.point == written || (!ec && mount.point == real)) return mount;
  return std::nullopt;
}

bool is_mount_point(const fs::path& folder, const fs::path& table) {
#ifdef __APPLE__
  if (table == MOUNT_TABLE) {
    struct statfs fs_info{};
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    return !ec && ::statfs(real.c_str(), &fs_info) == 0 && real == fs::path(fs_info.f_mntonname);
  }
#endif
  return mount_at(folder, read_mounts(table)).has_value();
}

}  // namespace quenlix
