#pragma once
// Message boxes, the event-name question and folder choosers go through this
// seam, so tests answer them without blocking.

#include <QDir>
#include <QString>
#include <QStringList>
#include <optional>

class QLineEdit;
class QWidget;

namespace quenlix {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void error(QWidget* parent, const QString& title, const QString& text);
  virtual void info(QWidget* parent, const QString& title, const QString& text);
  // A question answered "Sí" or "No"; true for "Sí". Closing it says "No".
  virtual bool confirm(QWidget* parent, const QString& title, const QString& text);
  // The modal text-input dialog, its field offering `suggestions` as
  // completions; nullopt when cancelled or closed.
  virtual std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                          const QStringList& suggestions = {});
  // The platform's folder chooser, open at `start`; empty when dismissed.
  virtual QString choose_folder(QWidget* parent, const QString& title, const QString& start);
};

// Has `field` offer `suggestions` while the user types (any part of a
// suggestion, whatever the case); nothing when there are none.
void offer_completions(QLineEdit* field, const QStringList& suggestions);

// Where a folder chooser for a field opens: the folder the field holds
// (trimmed), or `home` when the field is empty or holds no existing folder
// by an absolute path.
QString chooser_start_folder(const QString& field_text, const QString& home = QDir::homePath());

}  // namespace quenlix
