// Qt's own texts in Spanish.

#include "app/ui/qt_translations.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>
#include <gmock/gmock.h>

namespace quenlix {
namespace {

TEST(QtTranslations, StandardButtonsReadSpanishOnceInstalled) {
  const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_es.qm");
  // The catalogue comes from a package of its own, so a machine without it skips the test and does
  // not fail it.
  if (!QFileInfo::exists(catalogue))
    GTEST_SKIP() << catalogue.toStdString() << " is not installed (scripts/deps installs qt6-translations-l10n)";

  QTranslator* translator = install_qt_spanish();
  ASSERT_NE(translator, nullptr);
  // Built after the installation, so that its buttons take their texts from the new translator.
  const QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  const QString cancel = buttons.button(QDialogButtonBox::Cancel)->text();
  const QString ok = buttons.button(QDialogButtonBox::Ok)->text();
  // The other tests keep Qt's own texts as they found them.
  QCoreApplication::removeTranslator(translator);
  // Deleted only once it is removed from the application, which would otherwise be left to look
  // texts up in a dead object.
  delete translator;

  // Button texts may hold an ampersand that marks the shortcut letter, as in "&Cancelar". It is
  // dropped from a copy because remove() edits the string in place.
  EXPECT_EQ(QString(cancel).remove(QLatin1Char('&')), "Cancelar");
  EXPECT_EQ(QString(ok).remove(QLatin1Char('&')), "Aceptar");
}

}  // namespace
}  // namespace quenlix
