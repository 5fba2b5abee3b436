// Analyze mode: the background run with its EXIF check, and the analysis
// window with one row per jornada.

#include "app/analysis.h"

#include "app/app_window.h"
#include "app/poll_now.h"
#include "app/theme.h"
#include "core/exif.h"
#include "core/scanner.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

namespace quenlix {

namespace {

// Two groupings agree when they have the same jornadas, position by position,
// by photo count and first photo.
using Firma = std::vector<std::pair<std::size_t, std::filesystem::path>>;

// No jornada may be empty here: front() on an empty vector is undefined. Two jornadas of 3 and 5
// photos give the pairs (3, first path) and (5, first path), so a photo that changes sides alters
// both counts even when the first paths stay the same.
Firma firma(const std::vector<Jornada>& grupos) {
  Firma signature;
  signature.reserve(grupos.size());
  for (const auto& jornada : grupos) signature.emplace_back(jornada.count(), jornada.photos.front().path);
  return signature;
}

// The photos dated for the first grouping: the cached EXIF dates, or the
// files' own. Returned by value, so the grouping takes them over instead of
// copying them. The EXIF pass reads `files` later; without it the paths move
// into the photos too. Each copy spared is fresh memory a new thread would
// fault in page by page while the user waits for the window.
std::vector<PhotoFile> first_dating(bool from_cache, const ExifCache::List& stored,
                                    std::vector<std::filesystem::path>& files, bool exif_pass) {
  // from_cache is true only when the list exists and has photos, so the dereference needs no check
  // here. The cached list is const and shared, hence the copy.
  if (from_cache) return *stored;
  if (exif_pass) return scan_fast(files);
  return scan_fast(std::move(files));
}

// Runs on the thread that mode_analizar detaches, so results reach the UI through ui_queue. The
// first grouping goes out before any EXIF pass starts; that pass then fills the cache and logs
// whether the grouping already shown still holds. It never regroups an open window.
void analyze_run(App& app, QPointer<App> window, const std::filesystem::path& src, const std::filesystem::path& dst,
                 double gap_hours) {
  auto files = find_photo_files(src);
  if (files.empty()) {
    app.ui_queue.log(QStringLiteral("No se encontraron fotos en el origen."));
    app.ui_queue.done();
    return;
  }
  // The same folder with the same number of photo files counts as unchanged.
  const std::string source_key = src.string();
  const ExifCache::List stored = app._exif_cache.lookup(source_key);
  // A card with 240 cached dates and 241 files found is a miss and gets dated again. The null test
  // has to come first, since the other two dereference the list.
  const bool from_cache = stored && !stored->empty() && stored->size() == files.size();
  // On a cache hit exiftool is not even looked for. That leaves exif_pass false, so the run ends
  // once the window has been requested.
  const auto exiftool = from_cache ? std::nullopt : app.options().locate_exiftool();
  const bool exif_pass = exiftool.has_value();
  auto grupos = group_jornadas(first_dating(from_cache, stored, files, exif_pass), gap_hours);

  std::size_t photo_count = 0;
  for (const auto& jornada : grupos) photo_count += jornada.count();
  app.ui_queue.log(QStringLiteral("%1 fotos → %2 jornadas.").arg(photo_count).arg(grupos.size()));
  // Taken before the next statement moves grupos away; afterwards this signature is all the thread
  // has left to compare the EXIF grouping with.
  const Firma shown = firma(grupos);
  // The lambda is mutable because it moves its own grupos on into the window, so it can deliver
  // them only once. It creates widgets, which Qt allows only on the UI thread.
  app.ui_queue.done([&app, grupos = std::move(grupos), dst]() mutable { app._show_analisis(std::move(grupos), dst); });
  poll_now(window);  // the user is waiting for this window

  if (!exif_pass) return;
  // The paths in files are still intact at this point: first_dating moves them out only when there
  // is no EXIF pass, and that case has just returned.
  auto exif_dated = std::make_shared<const std::vector<PhotoFile>>(
      scan_exif(exiftool, files, [&app](const std::string& text) { app.ui_queue.log(QString::fromStdString(text)); }));
  // Stored before the verdict is logged, so a user who reads the message and reopens the window at
  // once already finds the EXIF dates under this key.
  app._exif_cache.store(source_key, exif_dated);
  // Both groupings use the same gap_hours, so a difference in signature comes from the dates and
  // not from a setting changed in between.
  if (firma(group_jornadas(*exif_dated, gap_hours)) == shown)
    app.ui_queue.log(QStringLiteral("✓ Fechas EXIF verificadas: la agrupación coincide."));
  else
    app.ui_queue.log(QStringLiteral(
        "⚠ El EXIF difiere de las fechas de archivo: cerrá y reabrí «Analizar» para ver la agrupación corregida "
        "(queda cacheada, abre al instante)."));
}

// One style sheet for the whole window, parsed once, instead of one per widget.
QString window_style() {
  // The colours fill %1 to %8 in the order of the arg() list: %1 is SURFACE, %4 is MUTED, %8 is
  // GOLD. A colour inserted in the middle shifts every later number. The names after # are object
  // names and must match the setObjectName calls below.
  return QStringLiteral(
             "QLabel#titulo { color: %3; }"
             "QLabel#explicacion { color: %4; }"
             "QScrollArea, QWidget#rows { background: transparent; border: none; }"
             "QFrame#row { background: %1; border: 1px solid %2; border-radius: 12px; }"
             "QCheckBox { color: %3; background: transparent; spacing: 8px; }"
             "QCheckBox::indicator { width: 20px; height: 20px; border: 1px solid %4; border-radius: 4px;"
             " background: %5; }"
             "QCheckBox::indicator:checked { background: %6; }"
             "QCheckBox::indicator:hover { background: %7; }"
             "QPushButton#ver_fotos { background: %5; color: %8; border: 1px solid %2; border-radius: 6px; }"
             "QPushButton#ver_fotos:hover { background: %2; }"
             "QLineEdit#nombre { background: %5; color: %3; border: 1px solid %2; border-radius: 6px;"
             " padding: 4px 8px; }"
             "QPushButton#copiar { background: %6; color: white; border: none; border-radius: 8px; }"
             "QPushButton#copiar:hover { background: %7; }")
      .arg(SURFACE, BORDER, CREAM, MUTED, SURFACE_2, RED, RED_HOVER, GOLD);
}

// The object name ties the label to its QLabel# rule in window_style, which gives the colour; the
// font is set here because the sheet has none.
QLabel* text_label(QWidget* parent, const QString& name, const QString& text, const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(font);
  return label;
}

}  // namespace

std::function<QString()> row_name_getter(QLineEdit* entry) {
  // QPointer becomes null when the line edit is destroyed, so the function can outlive the row. It
  // reads the text at each call, so typing done after it was made is seen too.
  return [entry = QPointer<QLineEdit>(entry)] { return entry ? entry->text() : QString(); };
}

// The caller has to reverse the jornadas first, because row 0 is the one that starts checked. The
// window is the QObject parent and deletes this object.
AnalysisWindow::AnalysisWindow(App& app, QWidget* window, std::vector<Jornada> newest_first,
                               std::filesystem::path dst)
    : QObject(window), orden(std::move(newest_first)), _app(app), _window(window), _dst(std::move(dst)) {
  // Appended, so that rules the window already carries stay in force.
  window->setStyleSheet(window->styleSheet() + window_style());
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = text_label(window, QStringLiteral("titulo"), QStringLiteral("TARJETA COMPLETA"), display_font(22));
  header->setContentsMargins(24, 20, 24, 2);
  layout->addWidget(header);

  auto* explanation = text_label(window, QStringLiteral("explicacion"),
                                 QStringLiteral("Marcá jornadas completas para copiar, o entrá a «Ver fotos» para "
                                                "elegir foto por foto con la barra espaciadora y mandarlas a Lightroom."),
                                 body_font(13));
  explanation->setWordWrap(true);
  // 48 is the sum of the 24 px side margins set on the next line, which leaves 700 px for the
  // text.
  explanation->setMaximumWidth(700 + 48);
  explanation->setContentsMargins(24, 0, 24, 12);
  layout->addWidget(explanation);

  auto* rows = new QWidget;
  rows->setObjectName(QStringLiteral("rows"));
  _rows_layout = new QVBoxLayout(rows);
  _rows_layout->setContentsMargins(4, 5, 4, 5);
  _rows_layout->setSpacing(10);
  // This stretch stays the last item and takes the spare height, so a few rows sit at the top
  // instead of spreading out. _add_row inserts in front of it.
  _rows_layout->addStretch(1);
  checks.reserve(orden.size());
  entries.reserve(orden.size());
  // Needs _rows_layout and its stretch to exist already. With more than FIRST_ROWS jornadas it
  // also schedules the next batch, which cannot run before control returns to the event loop.
  _add_rows(FIRST_ROWS);

  auto* scroll = new QScrollArea(window);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(rows);
  auto* scroll_holder = new QHBoxLayout;
  scroll_holder->setContentsMargins(16, 0, 16, 0);
  scroll_holder->addWidget(scroll);
  layout->addLayout(scroll_holder, 1);

  auto* copy_button = new QPushButton(QStringLiteral("Copiar seleccionadas"), window);
  copy_button->setObjectName(QStringLiteral("copiar"));
  copy_button->setFont(body_font(15, true));
  copy_button->setFixedHeight(42);
  connect(copy_button, &QPushButton::clicked, this, &AnalysisWindow::copiar);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(24, 14, 24, 14);
  footer->addWidget(copy_button);
  layout->addLayout(footer);
}

void AnalysisWindow::_add_rows(std::size_t count) {
  // checks.size() is the index of the next row to build, as each _add_row appends one check. With
  // 30 jornadas the batches are 4, 12, 12 and 2 rows.
  for (std::size_t i = 0; i < count && !complete(); ++i) _add_row(checks.size());
  // With this as the context object, a pending batch is dropped if the window is destroyed first.
  if (!complete()) QTimer::singleShot(0, this, [this] { _add_rows(ROWS_PER_BATCH); });
}

void AnalysisWindow::_add_row(std::size_t index) {
  const Jornada& jornada = orden[index];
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
  top->addStretch(1);
  // The culling viewer is not built yet; the button shows where it will open.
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
  entry->setText(_app._recall_name(jornada, _dst));
  auto* entry_holder = new QHBoxLayout;
  entry_holder->setContentsMargins(14, 4, 14, 4);
  entry_holder->addWidget(entry);
  row_layout->addLayout(entry_holder);

  _app._thumb_strip(row, jornada, entry, _dst);
  // With only the stretch in the layout count() is 1 and the row goes in at 0; the next goes in at
  // 1, so the rows keep the order of orden.
  _rows_layout->insertWidget(_rows_layout->count() - 1, row);
  // Both vectors grow together, once per row, which keeps index i the same jornada in checks,
  // entries and orden.
  checks.push_back(check);
  entries.push_back(entry);
}

void AnalysisWindow::copiar() {
  std::vector<Jornada> grupos;
  std::vector<QString> nombres;
  // Bounded by checks and not by orden, since copiar can be pressed while later rows are still to
  // be built.
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (!checks[i]->isChecked()) continue;
    // Copied, not moved: the window stays open when a copy is already running, and its rows still
    // need their jornadas.
    grupos.push_back(orden[i]);
    nombres.push_back(entries[i]->text().trimmed());
  }
  if (grupos.empty()) {
    _app.dialogs().info(_window, QStringLiteral("Nada seleccionado"), QStringLiteral("Marcá al menos una jornada."));
    return;
  }
  // Two copy runs at once would share the one cancel flag and progress bar.
  if (_app._busy) {
    _app._log(QStringLiteral("Ya hay una copia en curso, esperá a que termine."));
    return;
  }
  _app._copy_from_modal(_window, std::move(grupos), std::move(nombres), _dst);
}

void App::mode_analizar() {
  const auto ready = _check_ready();
  if (!ready) return;
  const auto [src, dst] = *ready;
  const double gap_hours = gap_var();
  _set_busy(true);
  _log(QStringLiteral("Analizando %1…").arg(to_qstring(src)));
  // The thread gets its own copies of the paths and the gap, so later changes in the main window
  // do not affect a run under way. std::ref is needed because std::thread would otherwise try to
  // copy the App.
  std::thread(analyze_run, std::ref(*this), QPointer<App>(this), src, dst, gap_hours).detach();
}

QWidget* App::_show_analisis(std::vector<Jornada> grupos, std::filesystem::path dst) {
  QWidget* window = _modal(QStringLiteral("Análisis de tarjeta completa"), QStringLiteral("780x680"));
  // Turns the grouping's oldest-first order into the newest-first order that AnalysisWindow
  // expects.
  std::reverse(grupos.begin(), grupos.end());
  // The pointer is not kept: the constructor makes the object a child of window, which deletes it.
  new AnalysisWindow(*this, window, std::move(grupos), std::move(dst));
  window->show();
  return window;
}

// The lists and dst are taken by value because the window that supplied them is closed before the
// copy starts.
void App::_copy_from_modal(QWidget* win, std::vector<Jornada> grupos, std::vector<QString> nombres,
                           std::filesystem::path dst) {
  win->close();  // deleted once the click that got here has returned (_modal's windows delete on close)
  _set_busy(true);
  _start_copy(std::move(grupos), std::move(nombres), std::move(dst));
}

}  // namespace quenlix
