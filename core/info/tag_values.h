#pragma once
// Numbers out of a photo info's values as exiftool prints them: a JSON
// number, or a text holding numbers separated by white space ("0 -1237
// 742") or, in a list of point numbers, by commas ("0,3").

#include "core/card/exif.h"

#include <optional>
#include <string_view>
#include <vector>

namespace quenlix {

// A whole text as a finite number; nullopt for anything else.
std::optional<double> number_in(std::string_view text);

// The numbers of one value, in order: a finite JSON number is one, a text
// is split at white space and commas (empty pieces dropped). Nullopt when
// the value is neither, or a piece is not a finite number; an empty list
// for a blank text.
std::optional<std::vector<double>> numbers_of(const PhotoInfo& value);

// numbers_of the member `key`; nullopt when it is missing.
std::optional<std::vector<double>> tag_numbers(const PhotoInfo& info, const char* key);

}  // namespace quenlix
