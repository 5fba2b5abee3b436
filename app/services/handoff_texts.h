#pragma once
// The texts that name where a viewer's selection goes after its copy:
// Lightroom, the editor found instead, or the copies' folder.

#include "app/services/handoff.h"

#include <QString>
#include <cstddef>

namespace quenlix {

// The viewer's button: "Abrir en {name} ({k})", or "Abrir carpeta ({k})".
QString handoff_button_text(const HandoffTarget& target, std::size_t k);

// The Analyze card's line on the main window.
QString analyze_card_text(const HandoffTarget& target);

// The analysis window's explanation under its title.
QString analysis_hint_text(const HandoffTarget& target);

// The usage guide's sentence on the button.
QString handoff_guide_text(const HandoffTarget& target);

}  // namespace quenlix
