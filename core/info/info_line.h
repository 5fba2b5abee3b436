#pragma once
// The camera line under the photo: body, lens, shutter time, aperture, ISO
// and focal length, built from a photo's info.

#include "core/card/exif.h"

#include <string>
#include <string_view>

namespace quenlix {

// Between two consecutive parts of the line.
inline constexpr std::string_view INFO_SEPARATOR = "  ·  ";

// The line for one photo, empty when nothing is known. Each part appears
// only when its value is present, not an empty text and not the number 0:
// Model; the lens (LensModel, else LensID) up to its first " or ", trimmed;
// ExposureTime + " s"; "f/" + FNumber; "ISO " + ISO; FocalLength in general
// format (six significant digits, no trailing zeros: 50.0 gives "50") +
// " mm". Texts are used as they are and other numbers as exiftool printed
// them (8.0 stays "8.0"); a FocalLength text is shown as it is, + " mm".
std::string info_line_text(const PhotoInfo& info);

}  // namespace quenlix
