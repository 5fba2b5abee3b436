/*
 * Shows the program's notices and questions in Qt's modal dialogs; the Dialogs methods return once
 * the user has answered. The text question is built as an object, so it can be styled and its
 * field given completions before it runs.
 */
#include "app/ui/dialogs.h"

#include "app/ui/theme.h"

#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace quenlix {

void Dialogs::error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

void Dialogs::info(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::information(parent, title, text);
}

bool Dialogs::confirm(QWidget* parent, const QString& title, const QString& text) {
  // "No" is the default button, so pressing Enter straight away declines; an answer other than Yes
  // counts as false.
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void offer_completions(QLineEdit* field, const QStringList& suggestions) {
  if (suggestions.isEmpty()) return;
  // The field is the completer's parent, so the completer is deleted with it.
  auto* completer = new QCompleter(suggestions, field);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  field->setCompleter(completer);
}

std::optional<QString> Dialogs::ask_text(QWidget* parent, const QString& title, const QString& label,
                                         const QStringList& suggestions) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setLabelText(label);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setFont(body_font(13));
  dialog.setStyleSheet(QStringLiteral("QInputDialog { background: %1; }"
                                      "QLabel { color: %2; }"
                                      "QLineEdit { background: %3; color: %2; border: 1px solid %4;"
                                      " border-radius: 6px; padding: 5px 8px; }")
                           .arg(SURFACE, CREAM, SURFACE_2, BORDER) +
                       primary_button_style());
  dialog.setOkButtonText(QStringLiteral("Aceptar"));
  dialog.setCancelButtonText(QStringLiteral("Cancelar"));
  // QInputDialog creates its widgets lazily: the input mode and button texts set above bring the
  // field and buttons into being, so both searches must come after them.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) button->setIcon(QIcon());  // plain red buttons
  if (auto* field = dialog.findChild<QLineEdit*>()) offer_completions(field, suggestions);
  // Accepting an empty field returns an empty string, which callers can tell from a cancel.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

QString Dialogs::choose_folder(QWidget* parent, const QString& title, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, title, start);
}

QString chooser_start_folder(const QString& field_text, const QString& home) {
  const QString folder = field_text.trimmed();
  const QFileInfo info(folder);
  // A relative path would be resolved against the working directory, so it is refused: " /fotos "
  // gives "/fotos" if that folder exists, "fotos" gives `home`.
  return !folder.isEmpty() && info.isAbsolute() && info.isDir() ? folder : home;
}

}  // namespace quenlix
