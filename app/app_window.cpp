/*
 * Builds the main window and drives it from a message queue. The constructor loads the settings,
 * builds the widgets from them and starts a single-shot timer; on its ticks _poll_queue drains
 * ui_queue, hands the messages to _handle_message and starts the timer again. Other threads reach
 * the widgets by putting log, progress, call and done messages in that queue, and the UI thread
 * asks a run to stop through cancel_event. The settings must be loaded before the widgets are
 * built, and the widgets must exist before a line is logged. _check_ready turns the two path
 * fields into a checked source and destination, or gives nothing.
 */
#include "app/app_window.h"

#include "app/settings.h"
#include "app/theme.h"
#include "core/exiftool.h"
#include "core/paths.h"
#include "core/scanner.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <variant>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// Counted from the end of one drain to the start of the next, since the timer is started again
// once the queue is empty.
constexpr int POLL_MS = 100;
constexpr int HELP_DELAY_MS = 400;

// `widget` inside a bare holder with the given space around it.
QWidget* padded(QWidget* widget, int left, int top, int right, int bottom, Qt::Alignment align = {}) {
  // The holder takes over `widget` but has no parent itself until it is put into a layout. With
  // the default `align` the widget fills the holder inside the margins.
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(left, top, right, bottom);
  layout->addWidget(widget, 0, align);
  return holder;
}

QLabel* row_label(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(body_font(12, true));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(MUTED));
  label->setFixedWidth(90);
  return label;
}

// The threshold label: "6 h …", "6.5 h …".
QString gap_text(double hours) {
  // Format 'g' drops a trailing zero, so 12.0 reads "12", and three significant digits still hold
  // 11.5 in full.
  return QStringLiteral("%1 h sin fotos = otro trabajo").arg(QString::number(hours, 'g', 3));
}

}  // namespace

App::App(AppOptions options) : _options(std::move(options)) {
  if (!_options.locate_exiftool) _options.locate_exiftool = [dir = _resource_dir()] { return exiftool_path(dir); };
  _dialogs = _options.dialogs ? _options.dialogs : std::make_shared<Dialogs>();

  setWindowTitle(QStringLiteral("Quenlix"));
  setStyleSheet(QStringLiteral("QMainWindow { background: %1; }").arg(BG));
  QPixmap icon;
  if (icon.load(to_qstring(_resource_dir() / "assets" / "quenlix-icon.png"))) QApplication::setWindowIcon(icon);
  resize(720, 780);
  setMinimumSize(640, 680);

  // The order matters: _build_ui reads the destination and the gap from cfg, and _refresh_cards
  // fills card_combo and writes to log_text, which _build_ui creates.
  cfg = _load_config();
  _build_ui();
  _refresh_cards();

  _poll_timer = new QTimer(this);
  // Single-shot, so the timer does not tick again during a drain; _poll_queue starts it again
  // itself.
  _poll_timer->setSingleShot(true);
  _poll_timer->setInterval(POLL_MS);
  connect(_poll_timer, &QTimer::timeout, this, &App::_poll_queue);
  _poll_timer->start();

  // `this` is the timer's context object, so the guide is not opened if the window is destroyed
  // within the 400 ms.
  if (_options.schedule_help && !bool_setting(cfg, "ocultar_ayuda"))
    QTimer::singleShot(HELP_DELAY_MS, this, [this] { _show_help(); });
  if (!_options.locate_exiftool())
    _log(QStringLiteral("⚠ exiftool no encontrado: el modo Analizar usará fechas de archivo. "
                        "Instalalo con: brew install exiftool"));
}

App::~App() = default;

fs::path App::_resource_dir() const {
  return _options.resource_dir.empty() ? resource_dir() : _options.resource_dir;
}

fs::path App::_config_file() const { return _options.config_file.empty() ? CONFIG_FILE : _options.config_file; }

void App::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // Child windows and running copies do not hold the program open.
  QCoreApplication::quit();
}

// ---- shared state accessors ----

QString App::card_var() const { return card_combo->currentText(); }
QString App::dest_var() const { return dest_entry->text(); }
// The slider holds half hours: position 13 is 6.5 hours.
double App::gap_var() const { return gap_slider->value() / 2.0; }
// The inverse of gap_var: 6.5 hours becomes position 13. The cast cuts off a fraction, so
// round_gap_hours has to deliver whole or half hours; the slider itself limits positions to its
// range of 2 to 24.
void App::set_gap_var(double hours) { gap_slider->setValue(static_cast<int>(round_gap_hours(hours) * 2)); }

PreviewLoader& App::loader() {
  if (!preview_loader)  // lives as long as the process
    preview_loader = new PreviewLoader(_options.locate_exiftool);
  return *preview_loader;
}

// ---- theme helpers ----

QPushButton* App::_icon_btn(QWidget* parent, const QString& text, std::function<void()> cmd) {
  auto* button = new QPushButton(text, parent);
  button->setFixedSize(34, 30);
  button->setFont(body_font(14));
  button->setStyleSheet(secondary_button_style() + QStringLiteral("QPushButton { padding: 0; border-radius: 6px; }"));
  connect(button, &QPushButton::clicked, this, [cmd = std::move(cmd)] { cmd(); });
  return button;
}

QWidget* App::_modal(const QString& title, const QString& geom) {
  auto* window = new QWidget(this, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setAttribute(Qt::WA_StyledBackground);
  window->setObjectName(QStringLiteral("Modal"));
  // The #Modal selector limits the background to the window itself; a bare QWidget rule would also
  // paint the widgets put inside it.
  window->setStyleSheet(QStringLiteral("QWidget#Modal { background: %1; }").arg(BG));
  window->setWindowTitle(title);
  const QStringList size = geom.split(QLatin1Char('x'));
  if (size.size() == 2) window->resize(size[0].toInt(), size[1].toInt());
  return window;
}

// ---- widgets ----

void App::_build_ui() {
  auto* root = new QWidget(this);
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(root);

  // Header: the name on the left, "?" on the right a little lower.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(28, 22, 28, 10);
  auto* title = new QLabel(QStringLiteral("QUENLIX"));
  title->setFont(display_font(34));
  title->setStyleSheet(QStringLiteral("color: %1;").arg(CREAM));
  header->addWidget(title, 0, Qt::AlignLeft | Qt::AlignTop);
  header->addStretch(1);
  header->addWidget(padded(_icon_btn(nullptr, QStringLiteral("?"), [this] { _show_help(); }), 0, 10, 0, 0),
                    0, Qt::AlignTop);
  column->addLayout(header);
  _build_menubar();

  // Settings panel: source, destination, gap threshold.
  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("Panel"));
  panel->setStyleSheet(QStringLiteral("QFrame#Panel { background: %1; border: 1px solid %2; border-radius: 14px; }")
                           .arg(SURFACE, BORDER));
  const QString field_style = QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                             " padding: 5px 8px;")
                                  .arg(SURFACE_2, CREAM, BORDER);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // Column 1 takes the spare width, so the text fields grow with the window while captions and
  // buttons keep their size.
  grid->setColumnStretch(1, 1);

  card_combo = new QComboBox;
  card_combo->setEditable(true);
  card_combo->setFont(body_font(13));
  card_combo->setStyleSheet(QStringLiteral("QComboBox { %1 }"
                                           "QComboBox QAbstractItemView { background: %2; color: %4;"
                                           " selection-background-color: %3; }")
                                .arg(field_style, SURFACE_2, BORDER, CREAM));
  grid->addWidget(padded(row_label(QStringLiteral("TARJETA")), 18, 10, 8, 10), 0, 0);
  grid->addWidget(padded(card_combo, 0, 10, 0, 10), 0, 1);
  grid->addWidget(padded(_icon_btn(nullptr, QStringLiteral("↻"), [this] { _refresh_cards(); }), 8, 0, 4, 0), 0, 2);
  grid->addWidget(padded(_icon_btn(nullptr, QStringLiteral("…"), [this] { _browse_card(); }), 0, 0, 18, 0), 0, 3);

  dest_entry = new QLineEdit(string_setting(cfg, "destino"));
  dest_entry->setPlaceholderText(QStringLiteral("Carpeta donde archivar las fotos"));
  dest_entry->setFont(body_font(13));
  dest_entry->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(field_style));
  grid->addWidget(padded(row_label(QStringLiteral("DESTINO")), 18, 0, 8, 10), 1, 0);
  grid->addWidget(padded(dest_entry, 0, 0, 0, 10), 1, 1);
  grid->addWidget(padded(_icon_btn(nullptr, QStringLiteral("…"), [this] { _browse_dest(); }), 8, 0, 18, 10,
                         Qt::AlignLeft),
                  1, 2, 1, 2);

  // The slider counts half hours, so its 23 positions are 1, 1.5, … 12 hours.
  gap_slider = new QSlider(Qt::Horizontal);
  gap_slider->setRange(2, 24);
  gap_slider->setPageStep(1);
  gap_slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { background: %1; height: 6px; border-radius: 3px; }"
                                           "QSlider::sub-page:horizontal { background: %2; border-radius: 3px; }"
                                           "QSlider::handle:horizontal { background: %3; width: 16px;"
                                           " margin: -5px 0; border-radius: 8px; }"
                                           "QSlider::handle:horizontal:hover { background: %2; }")
                                .arg(SURFACE_2, GOLD, CREAM));
  gap_label = new QLabel;
  gap_label->setFont(body_font(13));
  // 150 wide, or wider where the platform's face needs it: the label must
  // never clip, and a fixed width keeps the slider still as the text changes.
  const int widest_label = gap_label->fontMetrics().horizontalAdvance(gap_text(11.5)) + 4;
  gap_label->setFixedWidth(std::max(150, widest_label));
  gap_label->setStyleSheet(QStringLiteral("color: %1;").arg(CREAM));
  auto* gap_row = new QWidget;
  auto* gap_layout = new QHBoxLayout(gap_row);
  gap_layout->setContentsMargins(0, 0, 18, 14);
  gap_layout->setSpacing(12);
  gap_layout->addWidget(gap_slider, 1);
  gap_layout->addWidget(gap_label);
  grid->addWidget(padded(row_label(QStringLiteral("JORNADA")), 18, 0, 8, 10), 2, 0);
  grid->addWidget(gap_row, 2, 1, 1, 3);
  // The saved gap is set before the signal is connected, so restoring it does not run _on_gap. The
  // direct call afterwards fills the label, and is also right when the saved value equals the
  // slider's current one, for which Qt emits nothing.
  set_gap_var(gap_hours_setting(cfg));
  connect(gap_slider, &QSlider::valueChanged, this, [this] { _on_gap(); });
  _on_gap();

  auto* panel_holder = padded(panel, 28, 0, 28, 16);
  column->addWidget(panel_holder);

  // Mode cards.
  auto* cards = new QVBoxLayout;
  cards->setContentsMargins(28, 0, 28, 0);
  cards->setSpacing(10);
  card_fast = new ModeCard(root, QStringLiteral("Fast Ingest"),
                           QStringLiteral("El último trabajo de la tarjeta, directo a su carpeta."),
                           [this] { mode_fast_ingest(); }, /*primary*/ true);
  card_full = new ModeCard(root, QStringLiteral("Analizar la tarjeta"),
                           QStringLiteral("Todas las jornadas: miniaturas, culling foto a foto y Lightroom."),
                           [this] { mode_analizar(); });
  cards->addWidget(card_fast);
  cards->addWidget(card_full);
  column->addLayout(cards);

  // Progress row.
  progress = new QProgressBar;
  progress->setTextVisible(false);
  progress->setFixedHeight(8);
  progress->setValue(0);
  progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                         "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                              .arg(SURFACE_2, GOLD));
  btn_cancel = new QPushButton(QStringLiteral("Cancelar"));
  btn_cancel->setFixedSize(90, 30);
  btn_cancel->setFont(body_font(12));
  btn_cancel->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                           " border-radius: 6px; }"
                                           "QPushButton:hover { background: %4; }"
                                           "QPushButton:disabled { color: %5; }")
                                .arg(SURFACE_2, CREAM, BORDER, RED_HOVER, MUTED));
  // The button is off until _set_busy(true), because a flag raised while idle would still be up
  // when the next run starts.
  btn_cancel->setEnabled(false);
  connect(btn_cancel, &QPushButton::clicked, this, [this] { _cancel(); });
  auto* progress_row = new QHBoxLayout;
  progress_row->setContentsMargins(28, 16, 28, 0);
  progress_row->setSpacing(12);
  progress_row->addWidget(padded(progress, 0, 6, 0, 6), 1);
  progress_row->addWidget(btn_cancel);
  column->addLayout(progress_row);

  // Log pane.
  log_text = new QPlainTextEdit;
  log_text->setReadOnly(true);
  log_text->setFont(mono_font(12));
  log_text->setWordWrapMode(QTextOption::WordWrap);
  log_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 14px; padding: 8px; }")
                              .arg(SURFACE, OK_GREEN, BORDER));
  column->addWidget(padded(log_text, 28, 12, 28, 24), 1);
}

void App::_on_gap() {
  gap_label->setText(gap_text(gap_var()));
}

// Writes through a cursor of its own at the end of the document, so text the user has selected
// stays selected, then scrolls to the bottom. It touches widgets and so belongs on the UI thread;
// workers put a "log" message in ui_queue instead.
void App::_log(const QString& msg) {
  QTextCursor cursor(log_text->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(msg + QLatin1Char('\n'));
  log_text->verticalScrollBar()->setValue(log_text->verticalScrollBar()->maximum());
}

// ---- source and destination ----

void App::_refresh_cards() {
  const std::vector<fs::path> cards = detect_cards({_options.volumes_root});
  // Kept before clear(), which also empties the edit text of an editable combo box.
  const QString typed = card_combo->currentText();
  QStringList names;
  card_combo->clear();
  for (const fs::path& card : cards) {
    card_combo->addItem(to_qstring(card));
    names << to_qstring(card.filename());
  }
  // Adding the first item to the empty list makes it current and puts its path in the edit field,
  // so the text is set again here. Typed text wins even when cards are found: with "/a" typed and
  // one card mounted the field stays "/a", while an empty field gets the first card's path.
  card_combo->setEditText(typed.isEmpty() && !cards.empty() ? card_combo->itemText(0) : typed);
  if (cards.empty())
    _log(QStringLiteral("No hay tarjetas montadas (busco volúmenes con DCIM). "
                        "Podés elegir cualquier carpeta con «…»."));
  else
    _log(QStringLiteral("Tarjetas detectadas: ") + names.join(QStringLiteral(", ")));
}

void App::_browse_card() {
  const QString folder = dialogs().choose_folder(this, QStringLiteral("Elegir carpeta de origen"));
  if (!folder.isEmpty()) card_combo->setEditText(folder);
}

void App::_browse_dest() {
  const QString folder = dialogs().choose_folder(this, QStringLiteral("Elegir carpeta de destino"));
  if (folder.isEmpty()) return;
  dest_entry->setText(folder);
  _save_config();
}

// Returns source and destination, trimmed, once the source is a folder and the destination exists
// or has been created. While busy it gives nothing and shows nothing; the other refusals show a
// dialog first. It does not set the busy state itself.
std::optional<std::pair<fs::path, fs::path>> App::_check_ready() {
  if (_busy) return std::nullopt;
  const QString src = card_var().trimmed();
  std::error_code ec;
  if (src.isEmpty() || !fs::is_directory(to_path(src), ec)) {
    dialogs().error(this, QStringLiteral("Origen"), QStringLiteral("Elegí una tarjeta u origen válido."));
    return std::nullopt;
  }
  const QString dst = dest_var().trimmed();
  if (dst.isEmpty()) {
    dialogs().error(this, QStringLiteral("Destino"), QStringLiteral("Elegí la carpeta de destino."));
    return std::nullopt;
  }
  fs::create_directories(to_path(dst), ec);
  // Success is read from ec, since create_directories returns false for a folder that is already
  // there. This second test catches a plain file of that name; is_directory overwrites ec, so the
  // error is set explicitly for the message below.
  if (!ec && !fs::is_directory(to_path(dst), ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    dialogs().error(this, QStringLiteral("Destino"),
                    QStringLiteral("No pude crear la carpeta de destino: %1").arg(QString::fromStdString(ec.message())));
    return std::nullopt;
  }
  _save_config();
  return std::pair{to_path(src), to_path(dst)};
}

// ---- busy state and queue ----

void App::_set_busy(bool busy) {
  _busy = busy;
  btn_cancel->setEnabled(busy);  // its style sheet turns the text MUTED while disabled
  if (!busy) {
    // Lowered at the end of a run, so a cancel pressed during one run does not reach the next.
    cancel_event = false;
    progress->setValue(0);
  }
}

void App::_cancel() {
  cancel_event = true;
  _log(QStringLiteral("⏹ Cancelando…"));
}

void App::_poll_queue() {
  // An action waiting for the user (the event-name dialog) spins a nested
  // event loop; a poll from inside it would run later messages first.
  if (_polling) return;
  // While this is set, a nested poll takes the early return above and leaves the timer stopped;
  // the outer call starts it again at its end.
  _polling = true;
  _poll_timer->stop();
  while (std::optional<UiMessage> message = ui_queue.try_get()) _handle_message(*message);
  // _run_action catches what actions throw, which matters here: an exception leaving the loop
  // would keep the flag up and block later polls.
  _polling = false;
  _poll_timer->start();
}

// Picks by `kind`, then checks that the payload has the type that kind calls for. An unknown kind
// or a mismatched payload is dropped silently, though "done" still ends the busy state.
void App::_handle_message(UiMessage& message) {
  if (message.kind == "log") {
    if (const auto* text = std::get_if<QString>(&message.payload)) _log(*text);
  } else if (message.kind == "progress") {
    if (const auto* counts = std::get_if<std::pair<int, int>>(&message.payload)) {
      const auto [done, total] = *counts;
      // For example, (30, 120) sets the range to 0–120 and the bar to 30, and a count above the
      // total is clamped. A total of 0 must not reach setRange, because Qt shows a 0–0 range as an
      // endless busy animation.
      if (total > 0) {
        progress->setRange(0, total);
        progress->setValue(std::clamp(done, 0, total));
      } else {
        progress->setValue(0);
      }
    }
  } else if (message.kind == "call") {
    if (const auto* action = std::get_if<Action>(&message.payload)) _run_action(*action);
  } else if (message.kind == "done") {
    // Done before the action, so that the action already finds the window idle and may start
    // another run, which _check_ready would refuse while busy.
    _set_busy(false);
    if (const auto* action = std::get_if<Action>(&message.payload)) _run_action(*action);
  }
}

void App::_run_action(const Action& action) {
  if (!action) return;
  // A failing action must not stop the poll: it is reported as one log line.
  try {
    action();
  } catch (const std::exception& e) {
    QString what = QString::fromUtf8(e.what());
    // what() may span several lines; a line break and the blanks around it become one space, so
    // the report stays on one log line.
    what.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
    _log(QStringLiteral("⚠ Error interno: %1").arg(what));
  } catch (...) {
    _log(QStringLiteral("⚠ Error interno sin descripción."));
  }
}

}  // namespace quenlix
