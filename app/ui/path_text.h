#pragma once
// Paths and texts cross between Qt and std::filesystem as UTF-8.

#include <QString>
#include <filesystem>

namespace quenlix {

inline std::filesystem::path to_path(const QString& text) { return std::filesystem::path(text.toStdString()); }
inline QString to_qstring(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace quenlix
