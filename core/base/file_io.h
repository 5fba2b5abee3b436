#pragma once
// Small POSIX file helpers shared by the settings file, the EXIF argument
// file, the preview cache and the program look-ups.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quenlix {

// Writes all of `data` to `fd`, retrying interrupted and short writes; false
// on any error.
bool write_all(int fd, std::string_view data);

// A whole regular file's bytes; nullopt when it cannot be read, is not a
// regular file, or holds more than `max_bytes`. Opened without waiting, so a
// FIFO or a device under that name is refused at once rather than holding
// the caller until something writes to it.
std::optional<std::string> read_binary_file(const std::filesystem::path& file,
                                            std::uintmax_t max_bytes = std::numeric_limits<std::uintmax_t>::max());

// Whether `file` is a regular file (following links).
bool is_plain_file(const std::filesystem::path& file);

// The first executable regular file `name` in the folders of `search_path`
// (":"-separated, an empty entry meaning the current folder, as PATH), else
// nothing.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

// Writes `bytes` into `temp` (created or emptied), optionally flushes it to
// disk, and renames it over `target`, so `target` is complete whenever it
// exists. On failure `temp` is removed, `target` is left as it was, and the
// result is false.
bool write_via_rename(const std::filesystem::path& temp, const std::filesystem::path& target,
                      std::string_view bytes, bool flush_to_disk = false);

}  // namespace quenlix
