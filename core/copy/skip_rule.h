#pragma once
// The copier's skip rule: whether a file in a destination folder is already
// the copy of a photo on the card, and so where the photo goes. The copier
// and the archive marks both ask it, so a mark never says "missing" of a
// photo a run would skip, numbered names included.
//
// Anything at a name takes it, a link whose target is gone included (it
// looks like nothing, yet no copy can be published under its name): the
// copy never replaces what is there. A file there is the photo's copy when
// it is a regular file (links followed) of the photo's size whose
// modification time is the card file's (copies carry it) within
// SAME_TIME_SLACK; with the size alone matching, two cameras' photos of one
// number would pass for each other, so a file of the right size but another
// time is the copy only when its bytes are the card file's (XXH3, 128 bits).

#include "core/card/scanner.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <sys/stat.h>
#include <xxhash.h>

namespace quenlix {

// FAT keeps modification times in steps of 2 s, so a copy on FAT (or a
// card's FAT time against a finer one) may differ from its source by that.
inline constexpr std::chrono::seconds SAME_TIME_SLACK{2};

// How many numbered names (stem_1.ext …) are tried before a photo fails.
inline constexpr int MAX_NUMBERED_NAMES = 10000;

// What one photo finds at names in destination folders. The card file's
// status, and its bytes' hash when needed, are taken once for every name
// and folder asked about.
class SkipRule {
 public:
  enum class At { free, copy, taken };

  // `photo` must outlive the rule.
  explicit SkipRule(const PhotoFile& photo) : _photo(&photo) {}

  // What is at `name`. Throws std::filesystem::filesystem_error when the
  // name, or a file whose bytes must be compared, cannot be looked at or
  // read, and CopyStopped when `stop` is requested during a comparison. A
  // card file that cannot be looked at leaves the size alone to decide, as
  // the copy itself will then fail.
  At at(const std::filesystem::path& name, const std::stop_token& stop = {});

 private:
  bool _same_time(const struct stat& copy);
  bool _same_bytes(const std::filesystem::path& copy, const std::stop_token& stop);

  const PhotoFile* _photo;
  std::optional<std::optional<struct stat>> _card;  // looked at once; inner nullopt: could not be
  std::optional<XXH128_hash_t> _card_hash;
};

// Where a photo goes under `candidate`'s name (its destination folder joined
// with its file name) and whether its copy is already there: the candidate,
// else the first numbered name (stem_1.ext, stem_2.ext, …; a name without
// a dot takes the number at its end) that is free or holds the copy. Throws
// as SkipRule::at, CopyStopped when `stop` is requested or `cancel` set
// between names, and a file-system error (EEXIST, naming the candidate) once
// MAX_NUMBERED_NAMES are all taken.
struct Place {
  std::filesystem::path path;
  bool already_there;
};
Place place_for(const std::filesystem::path& candidate, SkipRule& rule, const std::stop_token& stop = {},
                const std::atomic<bool>* cancel = nullptr);

}  // namespace quenlix
