#pragma once
// The menu bar, the About and Donate windows and the usage guide.

#include "app/services/handoff.h"

#include <QString>
#include <functional>

class QMainWindow;
class QWidget;

namespace quenlix {

class SettingsFile;

// The version shown in the About window: the project's version.
extern const QString APP_VERSION;
// The maker's bank-transfer alias, set when the program is built.
extern const QString DONATE_ALIAS;
// The usage guide's text, naming where the viewer's selection goes.
QString help_text(const HandoffTarget& target = {});

// The application menu gets "Acerca de Quenlix" and "Donar…" (on macOS
// through menu roles) and, outside macOS, "Salir" (Ctrl+Q); the "Ayuda"
// menu "Cómo se usa", whose guide names where `handoff` sends selections
// when it opens, and "Historial de copias", which runs `open_history`.
void build_menubar(QMainWindow& window, SettingsFile& settings, const LightroomHandoff& handoff,
                   std::function<void()> open_history);

// Each opens a new child window of `owner`, shown, and returns it.
QWidget* show_about(QWidget* owner);
QWidget* show_donar(QWidget* owner);
// The guide's "No mostrar al iniciar" starts from ocultar_ayuda; however
// the guide closes, the box's state is stored there and the settings saved.
QWidget* show_help(QWidget* owner, SettingsFile& settings, const HandoffTarget& target = {});

}  // namespace quenlix
