#include "core/exiftool.h"

#include "core/file_io.h"
#include "core/format.h"

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

bool needs_cstr(std::string_view arg) {
  if (arg.empty()) return true;  // a blank line is skipped, not read as an empty argument
  if (arg.front() == '#' || arg.front() == ' ') return true;
  for (unsigned char c : arg)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

using Json = nlohmann::ordered_json;

constexpr std::string_view BASE64_PREFIX = "base64:";

// The bytes of Base64 text; nothing when it is not valid Base64. Decoded a
// slice at a time straight into a result sized once, so the bytes are never
// held twice. Slices of whole 4-character groups decode exactly as the whole
// text would.
std::optional<std::string> base64_bytes(std::string_view encoded) {
  constexpr std::size_t SLICE = 1 << 16;
  std::string bytes;
  bytes.reserve(encoded.size() / 4 * 3);
  for (std::size_t at = 0; at < encoded.size(); at += SLICE) {
    const std::string_view slice = encoded.substr(at, SLICE);
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromRawData(slice.data(), static_cast<qsizetype>(slice.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    bytes.append(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size()));
  }
  return bytes;
}

// The index of the closing quote of the JSON string that opens at `quote`;
// npos when the text ends first.
std::size_t string_end(const std::string& text, std::size_t quote) {
  for (std::size_t at = quote + 1;; at += 2) {  // past an escape and what it escapes
    at = text.find_first_of("\"\\", at);
    if (at == std::string::npos || text[at] == '"') return at;
  }
}

// Whether the JSON string that closes just before `after` is an object's key.
bool is_key(const std::string& text, std::size_t after) {
  const auto next = text.find_first_not_of(" \t\r\n", after);
  return next != std::string::npos && text[next] == ':';
}

// Takes the Base64 of each binary value out of exiftool's JSON `text`, which
// closes up in place around them, leaving each value as "base64:" alone; the
// decoded bytes come back in the order of the values. A value whose Base64
// has an escape or is not valid stays whole.
std::vector<std::string> cut_binary_values(std::string& text) {
  std::vector<std::string> values;
  std::size_t kept = 0;  // text[0, kept) is final
  std::size_t next = 0;  // the bytes from here on have not moved yet
  std::size_t quote;
  for (std::size_t at = 0; (quote = text.find('"', at)) != std::string::npos;) {
    const std::size_t end = string_end(text, quote);
    if (end == std::string::npos) break;
    at = end + 1;
    const std::size_t payload = quote + 1 + BASE64_PREFIX.size();
    if (payload > end || std::string_view(text).substr(quote + 1, BASE64_PREFIX.size()) != BASE64_PREFIX ||
        is_key(text, end + 1))
      continue;
    auto bytes = base64_bytes(std::string_view(text).substr(payload, end - payload));
    if (!bytes) continue;
    values.push_back(std::move(*bytes));
    std::memmove(text.data() + kept, text.data() + next, payload - next);
    kept += payload - next;
    next = end;
  }
  std::memmove(text.data() + kept, text.data() + next, text.size() - next);
  text.resize(kept + text.size() - next);
  return values;
}

Json parsed_array(std::string_view out, const Json::parser_callback_t& callback = nullptr) {
  if (trimmed(out).empty()) return Json::array();
  auto parsed = Json::parse(out.begin(), out.end(), callback, /*allow_exceptions=*/false);
  return parsed.is_array() ? std::move(parsed) : Json::array();
}

Json first_object(Json objects) {
  if (!objects.empty() && objects.front().is_object()) return std::move(objects.front());
  return Json::object();
}

}  // namespace

std::optional<fs::path> exiftool_path(const fs::path& base, std::optional<std::string_view> search_path) {
  const fs::path vendored = base / "vendor" / "exiftool" / "exiftool";
  if (is_plain_file(vendored)) {
    if (::access(vendored.c_str(), X_OK) == 0 || ::chmod(vendored.c_str(), 0755) == 0) return vendored;
  }
  if (!search_path) {
    const char* env = std::getenv("PATH");
    if (!env) return std::nullopt;
    search_path = env;
  }
  return find_program("exiftool", *search_path);
}

std::optional<std::string> exiftool_arg_line(std::string_view arg) {
  if (!needs_cstr(arg)) return std::string(arg);
  std::string line = "#[CSTR]";
  for (char c : arg) {
    switch (c) {
      case '$':
      case '@':
        return std::nullopt;
      case '\\': line += "\\\\"; break;
      case '"': line += "\\\""; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      case '\a': line += "\\a"; break;
      case '\b': line += "\\b"; break;
      case '\f': line += "\\f"; break;
      default: line += c;  // other control bytes pass through: only line breaks end a line
    }
  }
  return line;
}

nlohmann::ordered_json parse_exiftool_json(std::string_view out) { return parsed_array(out); }

nlohmann::ordered_json first_exiftool_object(std::string_view out) { return first_object(parsed_array(out)); }

nlohmann::ordered_json first_exiftool_object_decoded(std::string out) {
  std::vector<std::string> values = cut_binary_values(out);
  std::size_t taken = 0;
  // Called for each value in the order of the text, so the values cut out
  // come back in place; the bytes move in, never copied.
  const auto decode = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event != Json::parse_event_t::value || !parsed.is_string()) return true;
    auto& text = parsed.get_ref<std::string&>();
    if (!text.starts_with(BASE64_PREFIX)) return true;
    if (text.size() == BASE64_PREFIX.size() && taken < values.size())
      text = std::move(values[taken++]);
    else if (auto bytes = base64_bytes(std::string_view(text).substr(BASE64_PREFIX.size())))
      text = std::move(*bytes);
    return true;
  };
  return first_object(parsed_array(out, decode));
}

}  // namespace quenlix
