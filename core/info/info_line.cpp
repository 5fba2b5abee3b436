#include "core/info/info_line.h"

#include "core/base/format.h"

#include <charconv>
#include <vector>

namespace quenlix {

namespace {

// The member when it holds something worth showing: not missing, not null,
// not an empty text and not the number 0.
const PhotoInfo* shown_value(const PhotoInfo& info, const char* key) {
  const auto it = info.find(key);
  if (it == info.end() || it->is_null()) return nullptr;
  if (it->is_string() && it->get_ref<const std::string&>().empty()) return nullptr;
  if (it->is_number() && it->get<double>() == 0) return nullptr;
  return &*it;
}

// A text as it is; a number as exiftool's JSON spelled it, which the parsed
// value prints back unchanged (8.0 as "8.0", 100 as "100").
std::string text_of(const PhotoInfo& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The first of the candidate lenses a lens identification may list.
std::string first_lens(const std::string& lens) {
  return std::string(trimmed(std::string_view(lens).substr(0, lens.find(" or "))));
}

// Like printf's "%g": six significant digits, no trailing zeros, and a
// point whatever the locale says.
std::string general_format(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string info_line_text(const PhotoInfo& info) {
  if (!info.is_object()) return {};
  std::vector<std::string> parts;
  const auto add = [&](const char* key, std::string_view before, std::string_view after) {
    if (const PhotoInfo* value = shown_value(info, key))
      parts.push_back(std::string(before) + text_of(*value) + std::string(after));
  };

  add("Model", "", "");
  const PhotoInfo* lens = shown_value(info, "LensModel");
  if (!lens) lens = shown_value(info, "LensID");
  if (lens)
    if (std::string first = first_lens(text_of(*lens)); !first.empty()) parts.push_back(std::move(first));
  add("ExposureTime", "", " s");
  add("FNumber", "f/", "");
  add("ISO", "ISO ", "");
  if (const PhotoInfo* focal = shown_value(info, "FocalLength"))
    parts.push_back((focal->is_number() ? general_format(focal->get<double>()) : text_of(*focal)) + " mm");

  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += INFO_SEPARATOR;
    line += parts[i];
  }
  return line;
}

}  // namespace quenlix
