#include "app/services/selection_file.h"

#include "app/services/settings.h"
#include "core/base/file_io.h"

#include <nlohmann/json.hpp>
#include <system_error>

namespace quenlix {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* SELECTION_FILE = "seleccion.json";

std::optional<TaggedFile> tagged_file_from(const json& entry) {
  if (!entry.is_object() || entry.size() != 3) return std::nullopt;
  const auto ruta = entry.find("ruta");
  const auto bytes = entry.find("bytes");
  const auto mtime = entry.find("modificado_ns");
  if (ruta == entry.end() || !ruta->is_string() || bytes == entry.end() || !bytes->is_number_unsigned() ||
      mtime == entry.end() || !mtime->is_number_integer())
    return std::nullopt;
  return TaggedFile{ruta->get<std::string>(), FileIdentity{bytes->get<std::uintmax_t>(), mtime->get<std::int64_t>()}};
}

}  // namespace

fs::path selection_file_for(const fs::path& config_file) { return config_file.parent_path() / SELECTION_FILE; }

std::string selection_text(const std::list<TaggedFile>& files) {
  // One tag a line rather than the settings' indented layout: twenty
  // thousand tags stay a file of a couple of megabytes.
  std::string text = "{\n  \"fotos\": [";
  const char* separator = "\n    ";
  for (const TaggedFile& file : files) {
    if (!file.identity) continue;
    const json entry{{"ruta", file.path}, {"bytes", file.identity->size}, {"modificado_ns", file.identity->mtime_ns}};
    text += separator;
    text += entry.dump(-1, ' ', /*ensure_ascii*/ true, json::error_handler_t::replace);
    separator = ",\n    ";
  }
  text += "\n  ]\n}";
  return text;
}

std::optional<std::vector<TaggedFile>> parse_selection(std::string_view text) {
  const json parsed = json::parse(text, nullptr, /*allow_exceptions*/ false);
  if (!parsed.is_object()) return std::nullopt;
  const auto fotos = parsed.find("fotos");
  if (fotos == parsed.end() || !fotos->is_array()) return std::nullopt;
  std::vector<TaggedFile> files;
  files.reserve(fotos->size());
  for (const json& entry : *fotos) {
    std::optional<TaggedFile> file = tagged_file_from(entry);
    if (!file) return std::nullopt;
    files.push_back(std::move(*file));
  }
  return files;
}

LoadedSelection load_selection(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  const std::optional<std::string> text = read_binary_file(file);
  if (std::optional<std::vector<TaggedFile>> files = text ? parse_selection(*text) : std::nullopt)
    return {std::move(*files), std::nullopt};
  fs::path bad = file;
  bad += ".bad";
  fs::rename(file, bad, ec);
  QString warning = QStringLiteral("⚠ No pude leer %1, así que arrancás sin fotos seleccionadas.")
                        .arg(QString::fromStdString(file.filename().string()));
  if (!ec) warning += QStringLiteral(" Lo dejé aparte como %1.").arg(QString::fromStdString(bad.filename().string()));
  return {{}, warning};
}

bool save_selection(const fs::path& file, const std::list<TaggedFile>& files) {
  return write_file_atomically(file, selection_text(files));
}

}  // namespace quenlix
