#pragma once
// The analysis window: one row per jornada, newest first, with a check box,
// an event-name field and a strip of thumbnails; "Copiar seleccionadas"
// copies the marked jornadas.

#include "app/analysis/archive_marks.h"
#include "app/ui/theme.h"
#include "core/card/jornadas.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace quenlix {

class Dialogs;
class Session;

// A child window of the main window that blocks nothing; several can be
// open at once. The rows that fill its first view are built with it; the
// rest follow in small batches from the event loop, so a card of hundreds
// of jornadas opens at once and the window answers input while its list
// grows.
class AnalysisWindow : public ChildWindow {
  Q_OBJECT
 public:
  static constexpr std::size_t FIRST_ROWS = 4;
  static constexpr std::size_t ROWS_PER_BATCH = 12;
  static constexpr int RENAME_WAIT_MS = 300;

  // `grupos` in chronological order, as group_jornadas gives them; `dst` is
  // the destination root the copy and the viewers use; `card` is what the
  // scan found of the card besides its photos (read errors, videos), which
  // the copy's last lines then say. Made hidden.
  AnalysisWindow(QWidget* owner, Session& session, Dialogs& dialogs, std::vector<Jornada> grupos,
                 std::filesystem::path dst, CardScan card = {});

  // Row i shows orden()[i] with checks()[i] and entries()[i]; checks and
  // entries hold the rows built so far.
  const std::vector<Jornada>& orden() const { return _orden; }
  const std::vector<QCheckBox*>& checks() const { return _checks; }
  const std::vector<QLineEdit*>& entries() const { return _entries; }
  bool complete() const { return _checks.size() == _orden.size(); }

  // Beside each row's count, what the archive already holds of it
  // (archive_mark): looked up off the UI thread in the day folder a copy
  // under the row's name would use, in the destination and, when one is
  // set, in destino_2 too (a photo counts only when both hold it: safe means
  // two copies). Looked up as each row is built, again for a row 300 ms
  // after its name stops changing, and for every row when a copy run ends.
  const std::vector<QLabel*>& marks() const { return _marks; }
  // Every row has its mark for its newest name.
  bool marks_current() const;

  // "Copiar seleccionadas": the marked rows, newest first, with their
  // trimmed names, in one copy run; the window closes once the run has
  // started. Rows not built yet are unmarked, as every row but the first
  // starts. Nothing marked: the "Nada seleccionado" notice, and the window
  // stays; a busy session refuses the run, and the window stays too.
  void copiar();

 private:
  void _add_row(std::size_t index);
  void _add_rows(std::size_t count);
  void _check_archive(std::size_t index);
  void _check_archive_all();
  void _show_mark(std::size_t index, std::uint64_t ticket, std::size_t present);

  Session& _session;
  Dialogs& _dialogs;
  std::vector<Jornada> _orden;
  std::vector<QCheckBox*> _checks;
  std::vector<QLineEdit*> _entries;
  std::filesystem::path _dst;
  CardScan _card;
  QVBoxLayout* _rows_layout = nullptr;
  std::vector<QLabel*> _marks;
  std::vector<std::uint64_t> _mark_asked;     // per row: the ticket of its newest lookup
  std::vector<std::uint64_t> _mark_answered;  // per row: the ticket its mark shows
  std::set<std::size_t> _renamed;             // rows whose names changed, waiting for _rename_wait
  QTimer* _rename_wait = nullptr;
  // Last: its thread reads _orden's photos, so it stops before they go.
  ArchiveChecker _checker;
};

// What a viewer opened from a row reads as the jornada's event name: the
// entry's text, or the empty text once the row's window has closed, so the
// remembered name applies.
std::function<QString()> row_name_getter(QLineEdit* entry);

}  // namespace quenlix
