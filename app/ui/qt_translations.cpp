/*
 * Parents the translator to the application object, which must therefore exist before the call.
 */
#include "app/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quenlix {

QTranslator* install_qt_spanish() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // Reached when loading or installing fails; otherwise the application would keep it.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace quenlix
