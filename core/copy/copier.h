#pragma once
// Copying photos into the archive: resumable, verified, cancellable. A
// photo whose copy a folder already holds is skipped there, and another
// file under its name sends it to a numbered name: the skip rule of
// core/copy/skip_rule.h.

#include "core/card/jornadas.h"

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
  // Photos of `copiados` whose copy was read back from the disk and found
  // equal to the bytes read from the card; skipped photos are never read.
  int verificados = 0;
  // The card file of each line of `errores`, in the same order: a photo
  // that failed in two destinations, or in two jornadas' folders, is one
  // photo for whoever counts what is missing.
  std::vector<std::filesystem::path> error_photos;
  // Set when the card stopped answering: how many photos of the list came
  // before the failures that showed it. The run stopped there; the photos
  // after the failing ones were not handled, and got neither a line nor a
  // progress call.
  std::optional<int> card_stopped_after;
};

// A card shows it has stopped answering (pulled out, or dead) when a photo
// fails as such a card fails and the photo's folder is gone, or when this
// many photos in a row fail so: one missing file alone is that file's error.
inline constexpr int CARD_FAILURES_IN_A_ROW = 3;

// Called after every photo handled: 1-based position, total, source file name.
using CopyProgress = std::function<void(int position, int total, const std::string& name)>;

// Two ways to stop a run. `cancel_event` (the user's Cancel) is read before
// each photo: the file in hand is finished and counted first. `stop` (the
// program is exiting) is also read between the blocks of a file: the copy in
// hand is abandoned, its temporary file removed, and the run ends marked
// `cancelado` without counting that photo.
//
// `verify` (on by default) checks every copy byte for byte: the bytes read
// from the card are hashed (XXH3, 128 bits) as they are copied, the
// temporary file is flushed to the disk, dropped from the page cache and read
// back, and only a copy whose hash matches is renamed onto the photo's name.
// A mismatch removes the temporary file and gives the photo the error line
// "{name}: la copia no coincide con el original (verificación)". Off, only
// the size is checked and the kernel copies the blocks where it can.
//
// A photo counts as copied only once it is on the disk: its data and
// attributes are flushed before it takes its name, and before the run
// returns it syncs every folder that received a photo and every folder it
// created, with its parent, once each. A folder that fails to sync turns the
// photos copied into it into error lines. A run also removes the temporary
// files that dead runs left in its folder; another live run's are kept.

// A run ends with every photo handled (copiados + saltados + the lines of
// errores = total) unless it was cancelled or the card stopped answering.
// Folders it made that stayed empty are removed before it returns.

// Copies the jornada into dest_root/year/month/day (folder_parts(event_name)).
CopyStats copy_jornada(const Jornada& jornada, const std::filesystem::path& dest_root,
                       std::string_view event_name = {}, const CopyProgress& progress_cb = {},
                       const std::atomic<bool>* cancel_event = nullptr, std::stop_token stop = {},
                       bool verify = true);

// Copies the photos, in order, into dest_dir. Never throws: each failure is
// one line in `errores`.
CopyStats copy_photos(const std::vector<PhotoFile>& photos, const std::filesystem::path& dest_dir,
                      const CopyProgress& progress_cb = {}, const std::atomic<bool>* cancel_event = nullptr,
                      std::stop_token stop = {}, bool verify = true);

// The same run into one or two destination folders (the archive's, then the
// backup's) from one read of the card: each photo's bytes are read once,
// written to a temporary copy in every folder that lacks it (the skip and
// collision rules apply to each folder on its own), and each copy is checked
// against the one hash, put on the disk and published there. A folder that
// is, on the disk, one given before it takes nothing: each photo gets an
// error line there, rather than counting as already there. A failure in
// one folder is that folder's error line, naming it; the other goes on. One
// CopyStats per folder, in the order given. While one photo is read back
// and published, the next is already being read from the card, on a thread
// of the run's own; the progress calls still come in order, on that thread.
std::vector<CopyStats> copy_photos_to(const std::vector<PhotoFile>& photos,
                                      const std::vector<std::filesystem::path>& dest_dirs,
                                      const CopyProgress& progress_cb = {},
                                      const std::atomic<bool>* cancel_event = nullptr, std::stop_token stop = {},
                                      bool verify = true);

// copy_jornada into the same day folder under each root of `dest_roots`.
std::vector<CopyStats> copy_jornada_to(const Jornada& jornada, const std::vector<std::filesystem::path>& dest_roots,
                                       std::string_view event_name = {}, const CopyProgress& progress_cb = {},
                                       const std::atomic<bool>* cancel_event = nullptr, std::stop_token stop = {},
                                       bool verify = true);

// The copy of a file came out with another size than expected.
struct CopySizeMismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The copy read back from the disk differs from the bytes read from the source.
struct CopyContentMismatch : std::runtime_error {
  CopyContentMismatch() : std::runtime_error("la copia no coincide con el original (verificación)") {}
};

// What is on the card under the photo's name is no regular file (a pipe, a
// device) and is not read: a pipe would hold the copy forever.
struct CopySourceNotAFile : std::runtime_error {
  explicit CopySourceNotAFile(const std::filesystem::path& src)
      : std::runtime_error("no es un archivo normal: " + src.string()) {}
};

// A stop was requested while a file was being copied.
struct CopyStopped : std::runtime_error {
  CopyStopped() : std::runtime_error("copia interrumpida") {}
};

namespace detail {
// Copies one file's bytes into a new hidden temporary file beside `dest`,
// checks its size (against `expected_size`, else the source's size when
// opened), sets the source's permission bits (0777 only) and access and
// modification times, flushes it to the disk, with `verify` reads it back
// from the disk and compares it with the source's bytes, and only then
// publishes it under `dest`, never replacing a file already there; so no
// partial, wrong or lost copy is ever left under a photo's name. The
// temporary file is removed on any failure. Throws
// std::filesystem::filesystem_error on a file-system failure (naming the
// source or `dest`, never the temporary file; EEXIST when `dest` was taken
// meanwhile), CopySourceNotAFile when the source is no regular file,
// CopySizeMismatch when the size differs, CopyContentMismatch when the bytes
// differ and CopyStopped when `stop` is requested before the last block is
// written or read back.
void copy_file(const std::filesystem::path& src, const std::filesystem::path& dest,
               std::optional<std::int64_t> expected_size = std::nullopt, std::stop_token stop = {},
               bool verify = true);
}  // namespace detail

// Test seams; only tests set them, and never while a copy runs.
// Called with the temporary file's path once a copy has been flushed and
// dropped from the cache, just before it is read back to be verified.
inline std::function<void(const std::filesystem::path& temp)> _before_read_back;
// Called after every block read from a photo on the card, with its size and
// the run's stop token.
inline std::function<void(const std::filesystem::path& src, std::size_t bytes, std::stop_token stop)>
    _after_source_block;
// Called with each folder just before the end of a run syncs it.
inline std::function<void(const std::filesystem::path& folder)> _before_folder_sync;

}  // namespace quenlix
