#pragma once
// The photos a culler chooses among. A camera set to RAW+JPEG writes each
// shot twice, IMG_0001.CR3 and IMG_0001.JPG: shown as two photos, every
// choice would be made twice and the halves' tags could drift apart, so the
// two files are one entry. Copies still take every file.

#include "core/card/scanner.h"

#include <optional>
#include <string>
#include <vector>

namespace quenlix {

// One photo as the viewer shows it: a pair, or a file on its own.
struct PhotoEntry {
  // The raw of a pair, else the entry's only file. Its name is the entry's
  // name in the resume mark; its camera data are the entry's.
  PhotoFile file;
  // The JPEG of a pair: the entry's preview, no extraction needed.
  std::optional<PhotoFile> jpeg;

  // The file the entry's preview comes from: the pair's JPEG, else the file.
  const PhotoFile& preview_file() const { return jpeg ? *jpeg : file; }
};

// The entries of a date-ordered photo list, in the order of each entry's
// first file. A raw file (RAW_EXTS) and a JPEG (.jpg, .jpeg) in the same
// folder whose names match apart from the extension, compared without regard
// to case, are one entry. A name shared by more than one raw or more than
// one JPEG of a folder pairs nothing: each of those files stays on its own
// rather than be joined to a guess.
std::vector<PhotoEntry> photo_entries(const std::vector<PhotoFile>& photos);

// The name the viewer shows: the file's name, and for a pair " + " and the
// JPEG's extension upper-cased without its dot ("IMG_0001.CR3 + JPG").
std::string entry_name(const PhotoEntry& entry);

// Every file of the entries, in entry order, each pair's raw before its JPEG.
std::vector<PhotoFile> entry_files(const std::vector<PhotoEntry>& entries);

}  // namespace quenlix
