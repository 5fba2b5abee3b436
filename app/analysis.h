#pragma once
// One analysis window: its rows newest first, their marks and event names.

#include "core/jornadas.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace quenlix {

class App;

// Lives as a child of its window and dies with it.
class AnalysisWindow : public QObject {
  Q_OBJECT
 public:
  AnalysisWindow(App& app, QWidget* window, std::vector<Jornada> orden, std::filesystem::path dst);

  QWidget* window() const { return _window; }

  // Index-aligned: row i shows orden[i] with checks[i] and entries[i].
  std::vector<Jornada> orden;
  std::vector<QCheckBox*> checks;
  std::vector<QLineEdit*> entries;

  // "Copiar seleccionadas": the marked rows, in window order, with their
  // trimmed names.
  void copiar();

 private:
  App& _app;
  QWidget* _window;
  std::filesystem::path _dst;
};

// What a viewer opened from a row reads as the jornada's event name: the
// entry's text, or the empty text once the row's window has closed, so the
// remembered name applies.
std::function<QString()> row_name_getter(QLineEdit* entry);

}  // namespace quenlix
