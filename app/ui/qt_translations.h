#pragma once
// Qt's own texts (the standard buttons of message boxes, the folder chooser)
// in Spanish, as the rest of the program speaks.

class QTranslator;

namespace quenlix {

// Loads Qt's Spanish catalogue "qtbase_es" from Qt's translations folder
// into the running application, whatever the system's language. Returns the
// installed translator, owned by the application, or nullptr when the
// catalogue is not installed (Qt's texts then stay in English).
QTranslator* install_qt_spanish();

}  // namespace quenlix
