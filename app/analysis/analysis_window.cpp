/*
 * Builds the window that lists a card's jornadas and keeps a mark beside each one showing how much
 * of it is archived. The jornadas are reversed once, then rows are added in batches, each
 * appending to parallel vectors that share one index. A new row, a changed name or a finished copy
 * run sends a numbered lookup to the checker's thread; the answer returns through the UI queue and
 * changes the label only if its number is still the row's newest. Copying collects the checked
 * rows, hands them to the session's copy runner and closes the window if the run starts.
 */
#include "app/analysis/analysis_window.h"

#include "app/ui/dialogs.h"
#include "app/ui/path_text.h"
#include "app/services/handoff_texts.h"
#include "app/services/session.h"
#include "app/analysis/thumb_strip.h"
#include "app/viewer/culling_viewer.h"
#include "core/copy/archive_check.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// One style sheet for the whole window, parsed once, instead of one per widget.
QString window_style() {
  // The arguments fill %1 to %9 in order, so %2 is BORDER and %9 is OK_GREEN. The last rule
  // matches on the dynamic property completo, which _show_mark sets, and turns a full mark green.
  return QStringLiteral(
             "QLabel#titulo { color: %3; }"
             "QLabel#explicacion { color: %4; }"
             "QScrollArea, QWidget#rows { background: transparent; border: none; }"
             "QFrame#row { background: %1; border: 1px solid %2; border-radius: 12px; }"
             "QCheckBox { color: %3; background: transparent; spacing: 8px; }"
             "QCheckBox::indicator { width: 20px; height: 20px; border: 1px solid %4; border-radius: 4px;"
             " background: %5; }"
             // Hover darkens the fill of the state the box is in, so a click
             // under the pointer shows at once.
             "QCheckBox::indicator:unchecked:hover { background: %2; }"
             "QCheckBox::indicator:checked { background: %6; }"
             "QCheckBox::indicator:checked:hover { background: %7; }"
             "QPushButton#ver_fotos { background: %5; color: %8; border: 1px solid %2; border-radius: 6px; }"
             "QPushButton#ver_fotos:hover { background: %2; }"
             "QLineEdit#nombre { background: %5; color: %3; border: 1px solid %2; border-radius: 6px;"
             " padding: 4px 8px; }"
             "QPushButton#copiar { background: %6; color: white; border: none; border-radius: 8px; }"
             "QPushButton#copiar:hover { background: %7; }"
             "QLabel#en_archivo { color: %4; background: transparent; }"
             "QLabel#en_archivo[completo=\"true\"] { color: %9; }")
      .arg(SURFACE, BORDER, CREAM, MUTED, SURFACE_2, RED, RED_HOVER, GOLD, OK_GREEN);
}

}  // namespace

// The text is read at call time through a QPointer, so a viewer sees later edits and gets an empty
// string once the line edit is gone.
std::function<QString()> row_name_getter(QLineEdit* entry) {
  return [entry = QPointer<QLineEdit>(entry)] { return entry ? entry->text() : QString(); };
}

// The checker's thread starts in the initializer list but sleeps until the first row queues a
// lookup, by which time the body has set up what the answers touch.
AnalysisWindow::AnalysisWindow(QWidget* owner, Session& session, Dialogs& dialogs, std::vector<Jornada> grupos,
                               std::filesystem::path dst, CardScan card)
    : ChildWindow(owner, QStringLiteral("Análisis de tarjeta completa"), QSize(780, 680)),
      _session(session),
      _dialogs(dialogs),
      _orden(std::move(grupos)),
      _dst(std::move(dst)),
      _card(card),
      _rename_wait(new QTimer(this)),
      _checker(session.ui_queue().answer_to(this, UserWaiting::no,
                                            [this](std::size_t row, std::uint64_t ticket, std::size_t present) {
                                              _show_mark(row, ticket, present);
                                            })) {
  // Has to happen before the first row is built: from then on the checker holds pointers to the
  // photos in _orden and the strips hold references to its jornadas, so its elements must stay
  // where they are.
  std::reverse(_orden.begin(), _orden.end());  // newest first
  setStyleSheet(styleSheet() + window_style());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QLabel* header = make_label(QStringLiteral("TARJETA COMPLETA"), display_font(22), QStringLiteral("titulo"));
  header->setContentsMargins(24, 20, 24, 2);
  layout->addWidget(header);

  QLabel* explanation =
      make_label(analysis_hint_text(session.lightroom().target()), body_font(13), QStringLiteral("explicacion"));
  explanation->setWordWrap(true);
  explanation->setMaximumWidth(700 + 48);
  explanation->setContentsMargins(24, 0, 24, 12);
  layout->addWidget(explanation);

  auto* rows = new QWidget;
  rows->setObjectName(QStringLiteral("rows"));
  _rows_layout = new QVBoxLayout(rows);
  _rows_layout->setContentsMargins(4, 5, 4, 5);
  _rows_layout->setSpacing(10);
  _rows_layout->addStretch(1);
  _checks.reserve(_orden.size());
  _entries.reserve(_orden.size());
  // Each keystroke restarts this single-shot timer. Edits at 0 and 200 ms therefore cause one
  // round of lookups at about 500 ms, not two.
  _rename_wait->setSingleShot(true);
  _rename_wait->setInterval(RENAME_WAIT_MS);
  connect(_rename_wait, &QTimer::timeout, this, [this] {
    // The exchange empties _renamed before the lookups go out, so a row edited afterwards is
    // entered afresh for the next timeout. As a set, it holds a row once however many keys were
    // pressed.
    for (std::size_t index : std::exchange(_renamed, {})) _check_archive(index);
  });
  // A copy run may have added photos to the archive, so marks looked up before it ended can be out
  // of date.
  connect(&_session.copy_runner(), &CopyRunner::finished, this, &AnalysisWindow::_check_archive_all);
  _add_rows(FIRST_ROWS);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(rows);
  auto* scroll_holder = new QHBoxLayout;
  scroll_holder->setContentsMargins(16, 0, 16, 0);
  scroll_holder->addWidget(scroll);
  layout->addLayout(scroll_holder, 1);

  auto* copy_button = new QPushButton(QStringLiteral("Copiar seleccionadas"), this);
  copy_button->setObjectName(QStringLiteral("copiar"));
  copy_button->setFont(body_font(15, true));
  copy_button->setFixedHeight(42);
  connect(copy_button, &QPushButton::clicked, this, &AnalysisWindow::copiar);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(24, 14, 24, 14);
  footer->addWidget(copy_button);
  layout->addLayout(footer);

  // Esc closes the window, as it closes the viewer opened from it.
  auto* close_key = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close_key, &QShortcut::activated, this, &QWidget::close);
  fit_height_to_screen();
}

void AnalysisWindow::_add_rows(std::size_t count) {
  // The number of checks doubles as the index of the next row. A card of 20 jornadas is built as
  // 4, 12 and 4 rows.
  for (std::size_t i = 0; i < count && !complete(); ++i) _add_row(_checks.size());
  // The timer is bound to this window, so closing and deleting it cancels the batches still to
  // come.
  if (!complete()) QTimer::singleShot(0, this, [this] { _add_rows(ROWS_PER_BATCH); });
}

void AnalysisWindow::_add_row(std::size_t index) {
  const Jornada& jornada = _orden[index];
  auto* row = new QFrame;
  row->setObjectName(QStringLiteral("row"));
  auto* row_layout = new QVBoxLayout(row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  row_layout->setSpacing(0);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(12, 10, 12, 2);
  auto* check = new QCheckBox(QString::fromStdString(jornada.label()), row);
  check->setFont(body_font(14, true));
  check->setChecked(index == 0);
  top->addWidget(check);
  auto* mark = new QLabel(row);
  mark->setObjectName(QStringLiteral("en_archivo"));
  mark->setFont(body_font(12));
  top->addSpacing(8);
  top->addWidget(mark);
  top->addStretch(1);
  auto* ver = new QPushButton(QStringLiteral("Ver fotos"), row);
  ver->setObjectName(QStringLiteral("ver_fotos"));
  ver->setFont(body_font(13, true));
  ver->setFixedSize(90, 28);
  ver->setCursor(Qt::PointingHandCursor);
  top->addWidget(ver);
  row_layout->addLayout(top);

  auto* entry = new QLineEdit(row);
  entry->setObjectName(QStringLiteral("nombre"));
  entry->setPlaceholderText(QStringLiteral("Nombre del evento…"));
  entry->setFont(body_font(13));
  // Set before textChanged is connected below, so filling in the remembered name does not count as
  // a rename.
  entry->setText(_session.event_names().recall_name(jornada, _dst));
  offer_completions(entry, day_event_names(jornada, _dst));
  auto* entry_holder = new QHBoxLayout;
  entry_holder->setContentsMargins(14, 4, 14, 4);
  entry_holder->addWidget(entry);
  row_layout->addLayout(entry_holder);

  // Each press opens a new viewer at the jornada's resume position.
  connect(ver, &QPushButton::clicked, this, [this, index, entry] {
    open_viewer(this, _session, _orden[index], row_name_getter(entry), _dst);
  });
  thumb_strip(row, _session, jornada, row_name_getter(entry), _dst);
  // Goes in just before the closing stretch, which keeps the rows in order and packed at the top.
  _rows_layout->insertWidget(_rows_layout->count() - 1, row);
  _checks.push_back(check);
  _entries.push_back(entry);
  _marks.push_back(mark);
  // Tickets start at 0 on both sides. The lookup at the end of this method raises the asked one to
  // 1, so the row counts as pending until ticket 1 is answered.
  _mark_asked.push_back(0);
  _mark_answered.push_back(0);
  connect(entry, &QLineEdit::textChanged, this, [this, index] {
    _renamed.insert(index);
    _rename_wait->start();
  });
  // Comes after all the push_backs, because the lookup reads this row's entry and raises its
  // ticket.
  _check_archive(index);
}

// A name still inside the 300 ms wait has no new ticket yet, so the tickets alone would look
// settled; _renamed covers that gap.
bool AnalysisWindow::marks_current() const {
  return complete() && _renamed.empty() && _mark_asked == _mark_answered;
}

void AnalysisWindow::_check_archive_all() {
  // Runs over the rows built so far. Later rows are looked up when they are built.
  for (std::size_t index = 0; index < _marks.size(); ++index) _check_archive(index);
}

// The name a copy would use: the typed one, else the remembered one (as
// EventNames::resolve_event_name has it, without remembering anything).
void AnalysisWindow::_check_archive(std::size_t index) {
  const Jornada& jornada = _orden[index];
  QString name = _entries[index]->text().trimmed();
  if (name.isEmpty()) name = _session.event_names().recall_name(jornada, _dst);
  const std::string folder_name = name.toStdString();
  std::vector<fs::path> folders{archive_folder(jornada, _dst, folder_name)};
  // The setting is read at each lookup, so a changed second destination takes effect the next time
  // a row is checked.
  if (const QString second = _session.settings().destino_2().trimmed(); !second.isEmpty())
    folders.push_back(archive_folder(jornada, to_path(second), folder_name));
  // Raising the ticket makes an answer still on its way for the old name stale. The photos are
  // passed by reference and the checker keeps only their address.
  _checker.check(index, ++_mark_asked[index], jornada.photos, std::move(folders));
}

void AnalysisWindow::_show_mark(std::size_t index, std::uint64_t ticket, std::size_t present) {
  if (ticket != _mark_asked[index]) return;  // a newer name is being looked up
  _mark_answered[index] = ticket;
  QLabel* mark = _marks[index];
  mark->setText(archive_mark(present, _orden[index].count()));
  const bool all = present == _orden[index].count();
  // An unset property reads as false, so a row that goes from no mark to a partial one skips the
  // restyling; only a change to or from complete needs it.
  if (mark->property("completo").toBool() == all) return;
  mark->setProperty("completo", all);
  mark->style()->unpolish(mark);  // the style sheet's colour follows the property
  mark->style()->polish(mark);
}

void AnalysisWindow::copiar() {
  std::vector<Jornada> grupos;
  std::vector<QString> nombres;
  for (std::size_t i = 0; i < _checks.size(); ++i) {
    if (!_checks[i]->isChecked()) continue;
    // Copied because the window stays open if the run is refused, and because the checker's thread
    // may be reading these photos at this moment.
    grupos.push_back(_orden[i]);
    nombres.push_back(_entries[i]->text().trimmed());
  }
  if (grupos.empty()) {
    _dialogs.info(this, QStringLiteral("Nada seleccionado"), QStringLiteral("Marcá al menos una jornada."));
    return;
  }
  // Deleted once the click that got here has returned (child windows delete on close).
  if (_session.copy_runner().start_jornadas(std::move(grupos), std::move(nombres), _dst, _card)) close();
}

}  // namespace quenlix
