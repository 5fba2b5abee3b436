/*
 * Splits a date-ordered photo list into runs and derives each run's folder names and one-line
 * label from its photos. Start, end, count and size are computed from the stored photos on each
 * call, so there are no cached totals to keep in step. The photos must be non-empty and in date
 * order before the dates, or the label and folder names built on them, are asked for. Event names
 * are decoded from UTF-8 so that blanks and length are judged by code point, not by byte.
 */
#include "core/card/jornadas.h"

#include "core/base/format.h"

#include <cmath>

namespace quenlix {

namespace {

using namespace std::chrono;

constexpr std::size_t MAX_EVENT_CODE_POINTS = 60;

// One code point of a UTF-8 text: its value and its byte length. A byte that
// does not start a well-formed sequence stands for itself, so odd input is
// carried through rather than dropped.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

CodePoint decode_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  }
  // The bounds test comes before the loop reads continuation bytes, so a sequence cut off by the
  // end of the text yields its lead byte alone.
  if (length == 1 || i + length > s.size()) return {lead, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {lead, 1};
    // Each continuation byte adds six bits: "ñ" (C3 B1) starts as 3 and becomes 3 * 64 + 0x31 =
    // 0xF1.
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  return {value, length};
}

// The characters that split words in a Unicode-aware split on white space.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_folder_unsafe(char32_t c) {
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
    default: return false;
  }
}

bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint cp = decode_at(s, i);
    if (!is_unicode_space(cp.value)) return false;
    i += cp.length;
  }
  return true;
}

std::string day_month(const DateParts& p) { return two_digits(p.day) + "/" + two_digits(p.month); }
std::string hour_minute(const DateParts& p) { return two_digits(p.hour) + ":" + two_digits(p.minute); }

}  // namespace

DateTime Jornada::start() const { return photos.front().dt; }
DateTime Jornada::end() const { return photos.back().dt; }
std::size_t Jornada::count() const { return photos.size(); }

std::int64_t Jornada::total_bytes() const {
  std::int64_t total = 0;
  for (const auto& p : photos) total += p.size;
  return total;
}

bool Jornada::cruza_medianoche() const { return floor<days>(start()) != floor<days>(end()); }

std::array<std::string, 3> Jornada::folder_parts(std::string_view event_name) const {
  // The first photo alone dates the folder, so photos taken after midnight stay under the day the
  // run began.
  const DateParts p = parts_of(start());
  std::string day = two_digits(p.day);
  if (!is_blank(event_name)) {
    day += '_';
    day += detail::sanitize(event_name);
  }
  return {std::to_string(p.year), two_digits(p.month), day};
}

std::string Jornada::label() const {
  const DateParts s = parts_of(start());
  const DateParts e = parts_of(end());
  const std::string span = cruza_medianoche()
                               ? day_month(s) + " " + hour_minute(s) + " → " + day_month(e) + " " + hour_minute(e)
                               : day_month(s) + "  " + hour_minute(s) + " → " + hour_minute(e);
  return span + "  ·  " + count_text(static_cast<std::int64_t>(count()), "foto", "fotos") + "  ·  " + gigabytes(total_bytes()) + " GB";
}

std::vector<Jornada> group_jornadas(const std::vector<PhotoFile>& photos, double gap_hours) {
  // The explicit copy is an rvalue and so selects the moving overload; passing `photos` itself
  // would call this function again without end.
  return group_jornadas(std::vector<PhotoFile>(photos), gap_hours);
}

std::vector<Jornada> group_jornadas(std::vector<PhotoFile>&& photos, double gap_hours) {
  const microseconds gap{std::llround(gap_hours * 3600.0 * 1e6)};
  std::vector<Jornada> jornadas;
  for (auto& photo : photos) {
    // The gap is measured from the last photo added, not from the run's start, so a run can last
    // longer than the gap. With 6.0 hours, a photo exactly 6 hours later still joins; one
    // microsecond more opens a new run.
    if (jornadas.empty() || photo.dt - jornadas.back().photos.back().dt > gap) jornadas.emplace_back();
    jornadas.back().photos.push_back(std::move(photo));
  }
  return jornadas;
}

std::string detail::sanitize(std::string_view name) {
  std::string out;
  std::size_t kept = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < name.size() && kept < MAX_EVENT_CODE_POINTS;) {
    const CodePoint cp = decode_at(name, i);
    if (is_unicode_space(cp.value)) {
      // White space is only noted here and written before the next visible character, so leading
      // blanks vanish and "a \t b" becomes "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) {
        out += ' ';
        pending_space = false;
        if (++kept == MAX_EVENT_CODE_POINTS) break;
      }
      if (is_folder_unsafe(cp.value))
        out += '-';
      else
        out.append(name.substr(i, cp.length));
      ++kept;
    }
    i += cp.length;
  }
  return out;
}

}  // namespace quenlix
