/*
 * Keeps a small JSON file with a copy run's progress and turns one left behind into a warning.
 * CopyMark writes it on construction, refreshes it through handled(), and either removes it in
 * ended() or writes it a last time in left_unfinished(). No call may follow ended(), since a write
 * would bring the file back.
 */
#include "app/services/unfinished_copy.h"

#include "app/services/settings.h"
#include "core/base/file_io.h"

#include <nlohmann/json.hpp>
#include <unistd.h>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path unfinished_copy_file_for(const fs::path& config_file) {
  return config_file.parent_path() / "copia_en_curso.json";
}

std::optional<UnfinishedCopy> read_unfinished_copy(const fs::path& file) {
  const auto text = read_binary_file(file);
  if (!text) return std::nullopt;
  // Malformed text gives a discarded value, which is not an object, so the next test rejects it
  // too.
  const json mark = json::parse(*text, nullptr, /*allow_exceptions*/ false);
  if (!mark.is_object()) return std::nullopt;
  const auto hechas = mark.find("hechas");
  const auto total = mark.find("total");
  if (hechas == mark.end() || total == mark.end() || !hechas->is_number_integer() || !total->is_number_integer())
    return std::nullopt;
  UnfinishedCopy left{hechas->get<int>(), total->get<int>()};
  if (left.total < 0 || left.hechas < 0 || left.hechas > left.total) return std::nullopt;
  return left;
}

QString unfinished_copy_warning(const UnfinishedCopy& left) {
  return QStringLiteral("⚠ La última copia no terminó (%1 de %2): volvé a correrla; lo copiado está bien.")
      .arg(left.hechas)
      .arg(left.total);
}

CopyMark::CopyMark(fs::path file, int total) : _file(std::move(file)), _state{0, total} { _write(); }

void CopyMark::handled(int hechas) {
  // Stored even when no write is due, so left_unfinished() writes the latest count.
  _state.hechas = hechas;
  if (std::chrono::steady_clock::now() - _written >= UPDATE_EVERY) _write();
}

void CopyMark::ended() { ::unlink(_file.c_str()); }

void CopyMark::left_unfinished() { _write(); }

void CopyMark::_write() {
  write_file_atomically(_file, json{{"hechas", _state.hechas}, {"total", _state.total}}.dump());
  // Set even after a failed write, so handled() waits UPDATE_EVERY before retrying.
  _written = std::chrono::steady_clock::now();
}

}  // namespace quenlix
