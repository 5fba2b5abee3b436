// A desktop entry's text, and the Exec line in it (and the input itself
// taken as an Exec line).

#include "app/services/desktop_entry.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const QString name = QStringLiteral("darktable");
  const quenlix::DesktopEntry entry = quenlix::parse_desktop_entry(text);
  quenlix::parse_exec(entry.exec, name, entry.icon, "/usr/share/applications/darktable.desktop");
  quenlix::parse_exec(text, name, "darktable", "/usr/share/applications/darktable.desktop");
  return 0;
}
