#pragma once
// Copying photos into the archive: resumable, size-verified, cancellable.

#include "core/jornadas.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

inline constexpr std::size_t COPY_BUFFER = 8388608;

struct CopyStats {
  int total = 0;
  int copiados = 0;
  int saltados = 0;
  std::vector<std::string> errores;
  std::int64_t bytes_copiados = 0;
  std::optional<std::filesystem::path> dest_dir;
  bool cancelado = false;
  std::vector<std::filesystem::path> copied_paths;
};

// Called after every photo handled: 1-based position, total, source file name.
using CopyProgress = std::function<void(int position, int total, const std::string& name)>;

// Two ways to stop a run. `cancel_event` (the user's Cancel) is read before
// each photo: the file in hand is finished and counted first. `stop` (the
// program is exiting) is also read between the blocks of a file: the copy in
// hand is abandoned, its temporary file removed, and the run ends marked
// `cancelado` without counting that photo.

// Copies the jornada into dest_root/year/month/day (folder_parts(event_name)).
CopyStats copy_jornada(const Jornada& jornada, const std::filesystem::path& dest_root,
                       std::string_view event_name = {}, const CopyProgress& progress_cb = {},
                       const std::atomic<bool>* cancel_event = nullptr, std::stop_token stop = {});

// Copies the photos, in order, into dest_dir. Never throws: each failure is
// one line in `errores`.
CopyStats copy_photos(const std::vector<PhotoFile>& photos, const std::filesystem::path& dest_dir,
                      const CopyProgress& progress_cb = {}, const std::atomic<bool>* cancel_event = nullptr,
                      std::stop_token stop = {});

// The path to copy to: dest itself when free, else the first free numbered
// name (stem_1.ext, stem_2.ext, …) or one that already holds src_size bytes.
std::filesystem::path _resolve_collision(const std::filesystem::path& dest, std::int64_t src_size);

// The copy of a file came out with another size than expected.
struct CopySizeMismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A stop was requested while a file was being copied.
struct CopyStopped : std::runtime_error {
  CopyStopped() : std::runtime_error("copia interrumpida") {}
};

// Copies one file's bytes, permission bits and access and modification times
// into a hidden temporary file beside `dest`, checks its size (against
// `expected_size`, else the source's size when opened) and only then renames
// it onto `dest`, so no partial copy is ever left under a photo's name. The
// temporary file is removed on any failure. Throws
// std::filesystem::filesystem_error on a file-system failure,
// CopySizeMismatch when the size differs and CopyStopped when `stop` is
// requested before the last block is written.
void _copy_file(const std::filesystem::path& src, const std::filesystem::path& dest,
                std::optional<std::int64_t> expected_size = std::nullopt, std::stop_token stop = {});

// The hidden temporary name beside `dest` that _copy_file writes first:
// ".quenlix-" and 16 hex digits of a hash of dest's file name, then ".tmp",
// 30 bytes whatever the photo's name, so it fits every file system's name
// limit. The same for every attempt, so a stale one from a crash is simply
// replaced.
std::filesystem::path _temp_path_for(const std::filesystem::path& dest);

}  // namespace quenlix
