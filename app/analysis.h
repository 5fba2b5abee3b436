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
class QVBoxLayout;
class QWidget;

namespace quenlix {

class App;

// Lives as a child of its window and dies with it. The rows that fill the
// window's first view are built with it; the rest follow in small batches
// from the event loop, so a card of hundreds of jornadas opens at once and
// the window answers input while its list grows.
class AnalysisWindow : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t FIRST_ROWS = 4;
  static constexpr std::size_t ROWS_PER_BATCH = 12;

  AnalysisWindow(App& app, QWidget* window, std::vector<Jornada> orden, std::filesystem::path dst);

  QWidget* window() const { return _window; }

  // Row i shows orden[i] with checks[i] and entries[i]; checks and entries
  // hold the rows built so far.
  std::vector<Jornada> orden;
  std::vector<QCheckBox*> checks;
  std::vector<QLineEdit*> entries;

  bool complete() const { return checks.size() == orden.size(); }

  // "Copiar seleccionadas": the marked rows, in window order, with their
  // trimmed names. Rows not built yet are unmarked, as every row but the
  // first starts.
  void copiar();

 private:
  void _add_row(std::size_t index);
  void _add_rows(std::size_t count);

  App& _app;
  QWidget* _window;
  std::filesystem::path _dst;
  QVBoxLayout* _rows_layout = nullptr;
};

// What a viewer opened from a row reads as the jornada's event name: the
// entry's text, or the empty text once the row's window has closed, so the
// remembered name applies.
std::function<QString()> row_name_getter(QLineEdit* entry);

}  // namespace quenlix
