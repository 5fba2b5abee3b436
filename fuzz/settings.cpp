// config.json's text: the settings map, the values read from it, and the
// text written back, which must read back as the same map.

#include "app/services/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  quenlix::SettingsFile settings("/nonexistent/quenlix-fuzz/config.json");
  settings.values() = quenlix::parse_settings(text);
  settings.destino();
  settings.destino_2();
  const double hours = settings.umbral_horas();
  if (!(hours >= 1 && hours <= 12)) std::abort();
  settings.ocultar_ayuda();
  settings.verificar_copias();
  if (quenlix::parse_settings(quenlix::settings_text(settings.values())) != settings.values()) std::abort();
  return 0;
}
