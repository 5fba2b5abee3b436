#pragma once
// What was learnt about each photo (its camera data, its sharpness), kept
// for the life of the process so no photo is asked twice. UI thread only.

#include "core/card/exif.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quenlix {

// Keyed by the exact text of each path. A failed answer is an answer too
// (an empty PhotoInfo, a Sharpness without a value): it is not asked again.
template <typename Value>
class KeptByPath {
 public:
  // The stored value, or nullptr when the photo has not been asked yet.
  const Value* find(const std::filesystem::path& photo) const {
    const auto it = _values.find(photo.string());
    return it == _values.end() ? nullptr : &it->second;
  }
  void store(const std::filesystem::path& photo, Value value) { _values[photo.string()] = std::move(value); }

 private:
  std::map<std::string, Value> _values;
};

// The camera data read for each photo (exiftool's tags).
using PhotoInfoStore = KeptByPath<PhotoInfo>;

// How sharp a photo measured where the camera focused, against the other
// frames of its burst.
struct Sharpness {
  std::optional<double> value;  // nothing: its preview could not be decoded
  bool centre = false;          // measured in the middle: the camera recorded no autofocus area
};
using SharpnessStore = KeptByPath<Sharpness>;

}  // namespace quenlix
