/*
 * Builds the main window and ties its fields, log and progress row to the session that does the
 * work. Field edits go straight to the settings and are saved a moment later, while the session's
 * signals come back to the log, bar and buttons. Cards reported by the volume watcher refill the
 * source box, and a new one may be offered as source unless the photographer has picked another.
 * Both modes pass through check_ready, which settles the folders before a run starts; an analysis
 * run then hands its result to show_analisis. The widgets must exist before the signals are
 * connected and the first card search is logged.
 */
#include "app/main_window.h"

#include "app/analysis/analysis_window.h"
#include "app/ui/dialogs.h"
#include "app/services/handoff_texts.h"
#include "app/menus.h"
#include "app/services/run_history.h"
#include "app/ui/path_text.h"
#include "app/ingest/progress_line.h"
#include "app/services/card_summary.h"
#include "app/services/volume_watcher.h"
#include "app/ui/theme.h"
#include "core/base/file_io.h"
#include "core/card/exif_helper.h"
#include "core/card/volume_check.h"
#include "core/copy/folder_identity.h"
#include "core/process/exiftool.h"
#include "core/base/paths.h"
#include "core/card/scanner.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

constexpr int HELP_DELAY_MS = 400;
// The first previews of a card wait above all for the loader's exiftool
// processes to start, and a press of "Analizar" rarely comes within a
// second of the window: by then they are ready.
constexpr int PREVIEW_WARM_DELAY_MS = 1000;

// `widget` inside a bare holder with the given space around it.
QWidget* padded(QWidget* widget, int left, int top, int right, int bottom, Qt::Alignment align = {}) {
  // The layout makes the holder the parent of `widget`, and the holder itself has no parent until
  // the caller puts it in a layout. Without `align` the widget fills the holder; with it, the
  // widget keeps its own preferred size.
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(left, top, right, bottom);
  layout->addWidget(widget, 0, align);
  return holder;
}

// The window's look, keyed by the widgets' object names.
QString window_style() {
  // Colours are matched by position in the arg list, from %1 = BG to %9 = OK_GREEN, so a colour
  // added in the middle renumbers those after it. The selectors depend on the exact setObjectName
  // strings used by the builders below. The check box style is appended after the substitution, so
  // a percent sign in it is left alone.
  return QStringLiteral(
             "QMainWindow { background: %1; }"
             "QLabel#marca, QLabel#umbral_texto { color: %2; }"
             "QLabel#rotulo { color: %3; }"
             "QFrame#Panel { background: %4; border: 1px solid %5; border-radius: 14px; }"
             "QComboBox#tarjeta, QLineEdit#destino, QLineEdit#destino_2 { background: %6; color: %2;"
             " border: 1px solid %5; border-radius: 6px; padding: 5px 8px; }"
             // The source box's arrow button is a flat SURFACE_2 strip, BORDER under the pointer.
             "QComboBox#tarjeta::drop-down { background: %6; border: none; width: 22px;"
             " border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
             "QComboBox#tarjeta::drop-down:hover { background: %5; }"
             "QComboBox#tarjeta QAbstractItemView { background: %6; color: %2; selection-background-color: %5; }"
             "QSlider#umbral::groove:horizontal { background: %6; height: 6px; border-radius: 3px; }"
             "QSlider#umbral::sub-page:horizontal { background: %7; border-radius: 3px; }"
             "QSlider#umbral::handle:horizontal { background: %2; width: 16px; margin: -5px 0; border-radius: 8px; }"
             "QSlider#umbral::handle:horizontal:hover { background: %7; }"
             "QProgressBar#progreso { background: %6; border: none; border-radius: 4px; }"
             "QProgressBar#progreso::chunk { background: %7; border-radius: 4px; }"
             "QPushButton#cancelar { background: %6; color: %2; border: 1px solid %5; border-radius: 6px; }"
             "QPushButton#cancelar:hover { background: %8; }"
             "QPushButton#cancelar:disabled { color: %3; }"
             "QPushButton#expulsar { background: %6; color: %2; border: 1px solid %5; border-radius: 6px;"
             " padding: 0 12px; }"
             "QPushButton#expulsar:hover { background: %5; }"
             "QPlainTextEdit#log { background: %4; color: %9; border: 1px solid %5; border-radius: 14px;"
             " padding: 8px; }")
             .arg(BG, CREAM, MUTED, SURFACE, BORDER, SURFACE_2, GOLD, RED_HOVER, OK_GREEN) +
         check_box_style(QStringLiteral("QCheckBox#verificar_copias"));
}

// A settings row's label, on the left of the panel. A label longer than the
// column ("COPIA DE SEGURIDAD") wraps rather than being cut.
QLabel* row_label(const QString& text) {
  QLabel* label = make_label(text, body_font(12, true), QStringLiteral("rotulo"));
  label->setFixedWidth(90);
  label->setWordWrap(true);
  return label;
}

// The editable source box. Its style sheet flattens the arrow button, and a
// styled button loses the arrow the platform style drew in it: the arrow is
// drawn here, over the button.
class SourceComboBox : public QComboBox {
 protected:
  void paintEvent(QPaintEvent* event) override {
    // The base class paints first, since it fills the button area and would otherwise cover the
    // arrow.
    QComboBox::paintEvent(event);
    QStyleOptionComboBox box;
    initStyleOption(&box);
    QStyleOption arrow;
    arrow.initFrom(this);
    // The style is asked for the arrow's place at each paint, so the arrow follows the box when
    // the window is resized.
    arrow.rect = style()->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxArrow, this);
    arrow.palette.setColor(QPalette::ButtonText, QColor(CREAM));
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
  }
};

// The threshold label: "6 h …", "6.5 h …".
QString gap_text(double hours) {
  // Three significant digits drop a needless decimal: 6.0 gives "6" and 11.5 gives "11.5".
  return QStringLiteral("%1 h sin fotos = otro trabajo").arg(QString::number(hours, 'g', 3));
}

// `resources` is captured by value because the returned function outlives the reference passed in.
// The search runs when the locator is called, not here.
ExiftoolLocator locator_or_default(ExiftoolLocator locate, const fs::path& resources) {
  if (locate) return locate;
  return [resources] { return exiftool_path(resources); };
}

ExifHelperLocator helper_locator_or_default(ExifHelperLocator locate) {
  if (locate) return locate;
  return [] { return exif_helper_path(program_folder()); };
}

// A supplied reader is kept alive by the shared_ptr in `_options`, so the reference is good for as
// long as the window's options are. The ingest, the analysis and the card scans all use the reader
// chosen here.
FolderReader& folder_reader_or_default(const std::shared_ptr<FolderReader>& reader) {
  return reader ? *reader : system_folder_reader();
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// `_options` has to come before everything that reads it, and `_session` and `_dialogs` before the
// objects that are given references to them.
MainWindow::MainWindow(MainWindowOptions options)
    : _options(std::move(options)),
      _resource_dir(_options.resource_dir.empty() ? resource_dir() : _options.resource_dir),
      _dialogs(_options.dialogs ? _options.dialogs : std::make_shared<Dialogs>()),
      _session(_options.config_file, locator_or_default(_options.locate_exiftool, _resource_dir), _options.temp_root,
               _options.lightroom, VolumeSetup{_options.volume_roots, _options.mount_table}),
      _fast_ingest(_session, *_dialogs, this, folder_reader_or_default(_options.folder_reader)),
      _analysis_run(
          _session,
          [this](std::vector<Jornada> grupos, fs::path dst, CardScan card) {
            // Reached when an analysis run has its groups ready: this is how mode_analizar ends in
            // a new window.
            show_analisis(std::move(grupos), std::move(dst), card);
          },
          helper_locator_or_default(_options.locate_exif_helper), folder_reader_or_default(_options.folder_reader)),
      _eject_offer(this, _session, _analysis_run, VolumeSetup{_options.volume_roots, _options.mount_table},
                   _options.eject) {
  setWindowTitle(QStringLiteral("Quenlix"));
  setStyleSheet(window_style());
  QPixmap icon;
  if (icon.load(to_qstring(_resource_dir / "assets" / "quenlix-icon.png"))) QApplication::setWindowIcon(icon);
  resize(720, 780);
  setMinimumSize(640, 680);

  // The widgets come first because the connections below need `_progress_line` and _log writes
  // into `_log_text`. The connections in turn come before refresh_cards, whose messages would
  // otherwise not reach the log box.
  _build_ui();
  connect(&_session, &Session::log_line, this, &MainWindow::_log);
  connect(&_session, &Session::progress_changed, this, &MainWindow::_show_progress);
  connect(&_session, &Session::bytes_changed, _progress_line, &ProgressLine::show_bytes);
  connect(&_session, &Session::busy_changed, this, &MainWindow::_show_busy);
  // Connected only after the fields have their starting values, so filling them from the settings
  // does not schedule a save.
  _keep_fields_in_settings();
  _volume_watcher = new VolumeWatcher(_options.volume_roots, _options.mount_table, this);
  connect(_volume_watcher, &VolumeWatcher::cards_changed, this, &MainWindow::_on_cards_changed);
  refresh_cards();

  if (_options.schedule_help && !_session.settings().ocultar_ayuda())
    QTimer::singleShot(HELP_DELAY_MS, this, [this] { show_help(this, _session.settings(), _session.lightroom().target()); });
  // Looked up once, and the answer decides both whether previews are warmed and whether the
  // warning is logged. The delayed calls use the window as context, so Qt drops them if it is
  // destroyed before they are due.
  const bool has_exiftool = _session.exiftool().has_value();
  if (_options.warm_previews && has_exiftool)
    QTimer::singleShot(PREVIEW_WARM_DELAY_MS, this, [this] { _session.loader(); });
  if (!has_exiftool) _warn_no_exiftool();
}

void MainWindow::_warn_no_exiftool() {
#ifdef Q_OS_MACOS
  const std::string command = exiftool_install_command(true, {});
#else
  // The system's release file helps to choose the install command. If it cannot be read, an empty
  // text is passed instead, and an empty command leads to the general advice below.
  const std::string command = exiftool_install_command(false, read_binary_file(_options.os_release).value_or(""));
#endif
  const QString install = command.empty() ? QStringLiteral("Instalalo con el gestor de paquetes de tu sistema.")
                                          : QStringLiteral("Instalalo con: %1").arg(QString::fromStdString(command));
  _session.log(QStringLiteral("⚠ exiftool no encontrado: el modo Analizar usará fechas de archivo. ") + install);
  _session.log(QStringLiteral("Sin exiftool solo los JPEG tienen preview: los raws lo necesitan."));
}

// Left to QObject, the child windows would be deleted in the base class destructor, after
// `_session` and the other members are gone. That is why they are deleted by hand here, before any
// member is destroyed.
MainWindow::~MainWindow() {
  // The child windows (analysis windows, viewers) use the session, and their
  // threads post to its queue until they are joined: they go while it lives.
  qDeleteAll(findChildren<ChildWindow*>(Qt::FindDirectChildrenOnly));
  // The session outlives this class's part of the window by a moment, while
  // its threads end: nothing of it may reach back into the window then.
  disconnect(&_session, nullptr, this, nullptr);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A copy cut short leaves its files intact but the card not all copied:
  // the photographer decides. SIGTERM and the like quit without asking
  // (app/services/quit_on_signal.h).
  if (_session.copy_runner().running() &&
      !_dialogs->confirm(this, QStringLiteral("Salir"), QStringLiteral("Hay una copia en curso. ¿Salir igual?"))) {
    // Ignoring the event keeps the window open. The return comes before any child window is
    // closed, so answering no leaves everything as it was.
    event->ignore();
    return;
  }
  // The windows opened from this one close first, leaving what they record
  // on closing (a viewer's resume mark).
  for (ChildWindow* child : findChildren<ChildWindow*>(Qt::FindDirectChildrenOnly)) child->close();
  QMainWindow::closeEvent(event);
  // Child windows and running copies do not hold the program open: main()
  // returns, and the window's destruction stops what still runs.
  QCoreApplication::quit();
}

// The three text getters return the fields exactly as typed; callers trim the text where
// surrounding spaces matter.
QString MainWindow::card_var() const { return _card_combo->currentText(); }
QString MainWindow::dest_var() const { return _dest_entry->text(); }

QString MainWindow::backup_var() const { return _backup_entry->text(); }
// The slider counts half hours, so position 13 means 6.5 hours. Dividing by 2.0 rather than 2
// keeps the half.
double MainWindow::gap_var() const { return _gap_slider->value() / 2.0; }

// ---- widgets ----

void MainWindow::_build_ui() {
  auto* root = new QWidget(this);
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(root);
  column->addLayout(_build_header());
  build_menubar(*this, _session.settings(), _session.lightroom(), [this] { open_history(); });
  column->addWidget(padded(_build_settings_panel(), 28, 0, 28, 16));
  column->addLayout(_build_mode_cards(root));
  column->addLayout(_build_progress_row());
  // Stretch 1 gives the log all the spare height when the window grows. The log box is created
  // last, so no builder called above may use _log.
  column->addWidget(padded(_build_log(), 28, 12, 28, 24), 1);
}

QLayout* MainWindow::_build_header() {
  // The name on the left, "?" on the right a little lower.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(28, 22, 28, 10);
  header->addWidget(make_label(QStringLiteral("QUENLIX"), display_font(34), QStringLiteral("marca")), 0,
                    Qt::AlignLeft | Qt::AlignTop);
  header->addStretch(1);
  header->addWidget(
      padded(icon_btn(nullptr, QStringLiteral("?"), [this] { show_help(this, _session.settings(), _session.lightroom().target()); }),
             0, 10, 0, 0),
      0, Qt::AlignTop);
  return header;
}

QWidget* MainWindow::_build_settings_panel() {
  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("Panel"));
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // Column 0 holds the labels, column 1 the fields and all the spare width, and columns 2 and 3
  // the small buttons. Rows with fewer widgets span the columns they do not need.
  grid->setColumnStretch(1, 1);
  _build_source_row(*grid, 0);
  _dest_entry = _build_folder_row(*grid, 1, QStringLiteral("DESTINO"), _session.settings().destino(), "destino",
                                  QStringLiteral("Carpeta donde archivar las fotos"), [this] { browse_dest(); });
  _backup_entry = _build_folder_row(*grid, 2, QStringLiteral("COPIA DE SEGURIDAD"), _session.settings().destino_2(),
                                    "destino_2", QStringLiteral("Opcional: un segundo disco para una copia extra"),
                                    [this] { browse_backup(); });
  _build_gap_row(*grid, 3);
  _build_verify_row(*grid, 4);
  return panel;
}

void MainWindow::_build_source_row(QGridLayout& grid, int row) {
  _card_combo = new SourceComboBox;
  _card_combo->setObjectName(QStringLiteral("tarjeta"));
  _card_combo->setEditable(true);
  _card_combo->setFont(body_font(13));
  grid.addWidget(padded(row_label(QStringLiteral("TARJETA")), 18, 10, 8, 10), row, 0);
  grid.addWidget(padded(_card_combo, 0, 10, 0, 10), row, 1);
  grid.addWidget(padded(icon_btn(nullptr, QStringLiteral("↻"), [this] { refresh_cards(); }), 8, 0, 4, 0), row, 2);
  grid.addWidget(padded(icon_btn(nullptr, QStringLiteral("…"), [this] { browse_card(); }), 0, 0, 18, 0), row, 3);
  // Typed, or taken from the list, a source other than the one put there
  // for the photographer is their pick.
  connect(_card_combo->lineEdit(), &QLineEdit::textEdited, this, [this] { _source_picked = true; });
  // textEdited comes only from typing and textActivated only from a choice in the list, so the
  // program's own setEditText calls do not count as picks. Choosing the card already offered is
  // not a pick either, and the `||` keeps an earlier pick from being undone.
  connect(_card_combo, &QComboBox::textActivated, this,
          [this](const QString& text) { _source_picked = _source_picked || text != _auto_source; });
}

QLineEdit* MainWindow::_build_folder_row(QGridLayout& grid, int row, const QString& label, const QString& text,
                                         const char* name, const QString& placeholder, std::function<void()> browse) {
  // The text is set at construction, before any textChanged handler exists, so showing the stored
  // folder does not count as an edit.
  auto* entry = new QLineEdit(text);
  entry->setObjectName(QString::fromLatin1(name));
  entry->setPlaceholderText(placeholder);
  entry->setFont(body_font(13));
  grid.addWidget(padded(row_label(label), 18, 10, 8, 10), row, 0);
  grid.addWidget(padded(entry, 0, 0, 0, 10), row, 1);
  // The button spans columns 2 and 3, which the source row fills with two buttons.
  grid.addWidget(padded(icon_btn(nullptr, QStringLiteral("…"), std::move(browse)), 8, 0, 18, 10, Qt::AlignLeft), row,
                 2, 1, 2);
  return entry;
}

void MainWindow::_build_gap_row(QGridLayout& grid, int row) {
  // The slider counts half hours, so its 23 positions are 1, 1.5, … 12 hours.
  _gap_slider = new QSlider(Qt::Horizontal);
  _gap_slider->setObjectName(QStringLiteral("umbral"));
  _gap_slider->setRange(2, 24);
  // A click on the groove, or Page Up and Page Down, moves the threshold by half an hour like an
  // arrow key.
  _gap_slider->setPageStep(1);
  _gap_label = make_label({}, body_font(13), QStringLiteral("umbral_texto"));
  // 150 wide, or wider where the platform's face needs it: the label must
  // never clip, and a fixed width keeps the slider still as the text changes.
  const int widest_label = _gap_label->fontMetrics().horizontalAdvance(gap_text(11.5)) + 4;
  // The sample value 11.5 has the most characters a slider position can give, four, so the width
  // measured from it also suits shorter values.
  _gap_label->setFixedWidth(std::max(150, widest_label));
  auto* gap_row = new QWidget;
  auto* gap_layout = new QHBoxLayout(gap_row);
  gap_layout->setContentsMargins(0, 0, 18, 14);
  gap_layout->setSpacing(12);
  gap_layout->addWidget(_gap_slider, 1);
  gap_layout->addWidget(_gap_label);
  grid.addWidget(padded(row_label(QStringLiteral("JORNADA")), 18, 10, 8, 10), row, 0);
  grid.addWidget(gap_row, row, 1, 1, 3);
  // The stored hours are cut down to a half hour and held within the slider's range: 6.7 becomes
  // 13.4, then position 13, or 6.5 hours, and 20 hours becomes position 24, or 12.
  // _keep_fields_in_settings later writes the adjusted value back to the settings.
  _gap_slider->setValue(static_cast<int>(_session.settings().umbral_horas() * 2));
  connect(_gap_slider, &QSlider::valueChanged, this, [this] { _on_gap(); });
  // Called by hand because the value was set before the connection, and because setting an
  // unchanged value emits no signal: the label would otherwise start empty.
  _on_gap();
}

void MainWindow::_build_verify_row(QGridLayout& grid, int row) {
  // Under the slider: whether every copy is read back and compared. Kept at
  // once, like a chosen destination, since no mode start may follow.
  _verify_check = new QCheckBox(QStringLiteral("Verificar cada copia"));
  _verify_check->setObjectName(QStringLiteral("verificar_copias"));
  _verify_check->setFont(body_font(12));
  // Set before the connection below, so showing the stored choice does not write the settings
  // file.
  _verify_check->setChecked(_session.settings().verificar_copias());
  connect(_verify_check, &QCheckBox::toggled, this, [this](bool on) {
    _session.settings().set_verificar_copias(on);
    _session.settings().save();
  });
  grid.addWidget(padded(_verify_check, 0, 0, 18, 14, Qt::AlignLeft), row, 1, 1, 3);
}

QLayout* MainWindow::_build_mode_cards(QWidget* root) {
  auto* cards = new QVBoxLayout;
  cards->setContentsMargins(28, 0, 28, 0);
  cards->setSpacing(10);
  cards->addWidget(new ModeCard(root, QStringLiteral("Fast Ingest"),
                                QStringLiteral("El último trabajo de la tarjeta, directo a su carpeta."),
                                [this] { mode_fast_ingest(); }, /*primary*/ true));
  cards->addWidget(new ModeCard(root, QStringLiteral("Analizar la tarjeta"),
                                analyze_card_text(_session.lightroom().target()),
                                [this] { mode_analizar(); }));
  return cards;
}

QLayout* MainWindow::_build_progress_row() {
  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("progreso"));
  _progress->setTextVisible(false);
  _progress->setFixedHeight(8);
  _progress->setValue(0);
  _btn_cancel = new QPushButton(QStringLiteral("Cancelar"));
  _btn_cancel->setObjectName(QStringLiteral("cancelar"));
  _btn_cancel->setFixedSize(90, 30);
  _btn_cancel->setFont(body_font(12));
  _btn_cancel->setEnabled(false);
  // Both modes share this button: it cancels through the session's copy runner, and _show_busy
  // enables it only while the session is busy.
  connect(_btn_cancel, &QPushButton::clicked, this, [this] { _session.copy_runner().cancel(); });
  // Under the bar, while a copy runs: bytes, speed and time left.
  _progress_line = new ProgressLine;
  auto* progress_column = new QVBoxLayout;
  progress_column->setSpacing(0);
  progress_column->addWidget(padded(_progress, 0, 6, 0, 6));
  progress_column->addWidget(_progress_line);
  auto* progress_row = new QHBoxLayout;
  progress_row->setContentsMargins(28, 16, 28, 0);
  progress_row->setSpacing(12);
  progress_row->addLayout(progress_column, 1);
  // The eject button comes from `_eject_offer`, which is built in the constructor's initialiser
  // list and so already exists when this row is laid out.
  _eject_offer.button()->setFixedHeight(30);
  progress_row->addWidget(_eject_offer.button());
  progress_row->addWidget(_btn_cancel);
  return progress_row;
}

QWidget* MainWindow::_build_log() {
  _log_text = new QPlainTextEdit;
  _log_text->setObjectName(QStringLiteral("log"));
  _log_text->setReadOnly(true);
  _log_text->setFont(mono_font(12));
  _log_text->setWordWrapMode(QTextOption::WordWrap);
  return _log_text;
}

void MainWindow::_keep_fields_in_settings() {
  // The settings hold what the fields show from the start, so a file that
  // lacks them gets them at the first save, and follow every change, which
  // reaches config.json a moment later: a threshold moved just before
  // quitting is kept too.
  SettingsFile& settings = _session.settings();
  settings.set_destino(dest_var().trimmed());
  settings.set_destino_2(backup_var().trimmed());
  settings.set_umbral_horas(gap_var());
  // textChanged fires for setText as well as for typing. browse_dest relies on this: the settings
  // already hold the new folder when it saves them. The same goes for the backup field and
  // browse_backup.
  connect(_dest_entry, &QLineEdit::textChanged, this, [this, &settings](const QString& text) {
    settings.set_destino(text.trimmed());
    _session.save_settings_soon();
  });
  connect(_backup_entry, &QLineEdit::textChanged, this, [this, &settings](const QString& text) {
    settings.set_destino_2(text.trimmed());
    _session.save_settings_soon();
  });
  connect(_gap_slider, &QSlider::valueChanged, this, [this, &settings] {
    settings.set_umbral_horas(gap_var());
    _session.save_settings_soon();
  });
}

void MainWindow::_on_gap() {
  _gap_label->setText(gap_text(gap_var()));
}

// Appends a message and returns the number of the block where it starts, which _rewrite_log_line
// can use later. Every message ends in a newline, so the document ends in an empty block that the
// next one fills: the first message returns 0 and, if it is a single line, the second returns 1.
// Removing old blocks from the top would make the returned numbers point to the wrong lines. The
// separate cursor leaves the user's selection in place.
int MainWindow::_log(const QString& msg) {
  QTextCursor cursor(_log_text->document());
  cursor.movePosition(QTextCursor::End);
  const int line = cursor.blockNumber();
  cursor.insertText(msg + QLatin1Char('\n'));
  // The view jumps to the newest line at each message, even if the user had scrolled up.
  _log_text->verticalScrollBar()->setValue(_log_text->verticalScrollBar()->maximum());
  return line;
}

void MainWindow::_rewrite_log_line(int line, const QString& msg) {
  const QTextBlock block = _log_text->document()->findBlockByNumber(line);
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  // The selection stops before the block's newline, so only the text is replaced and later lines
  // keep their numbers. `msg` must therefore be a single line.
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(msg);
}

// ---- source and destination ----

void MainWindow::refresh_cards() {
  const std::vector<fs::path>& cards = _volume_watcher->refresh();
  _fill_card_choices(cards);
  // Only an empty field is filled, with the first card found. `_auto_source` remembers that the
  // program put it there, so choosing that same card later is not taken for a pick.
  if (card_var().isEmpty() && !cards.empty()) {
    _auto_source = to_qstring(cards.front());
    _card_combo->setEditText(_auto_source);
  }
  QStringList names;
  for (const fs::path& card : cards) names << to_qstring(card.filename());
  if (cards.empty())
    _session.log(QStringLiteral("No hay tarjetas montadas (busco volúmenes con DCIM). "
                                "Podés elegir cualquier carpeta con «…»."));
  else
    _session.log(QStringLiteral("Tarjetas detectadas: ") + names.join(QStringLiteral(", ")));
}

void MainWindow::open_history() {
  const fs::path history = history_file_for(_session.settings().file());
  std::error_code ec;
  // With the error code given, a folder that cannot be read does not throw; it is reported as
  // having no history yet.
  if (!fs::exists(history, ec)) {
    _session.log(QStringLiteral("Todavía no hay copias en el historial."));
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(to_qstring(history))))
    _session.log(QStringLiteral("⚠ No pude abrir %1.").arg(to_qstring(history)));
}

void MainWindow::browse_card() {
  const QString folder =
      _dialogs->choose_folder(this, QStringLiteral("Elegir carpeta de origen"), chooser_start_folder(card_var()));
  // An empty answer leaves the field and the pick as they were.
  if (folder.isEmpty()) return;
  _card_combo->setEditText(folder);
  // setEditText raises neither of the signals that mark a pick, so the flag is set by hand here.
  // Browsing to the card already offered leaves it unchanged.
  _source_picked = _source_picked || folder != _auto_source;
}

void MainWindow::_fill_card_choices(const std::vector<fs::path>& cards) {
  // The choices change; the text in the field stays.
  const QString text = card_var();
  // clear() empties the edit field along with the list, and the first entry added to an empty box
  // becomes the current one. Either would replace what the photographer typed, hence the text
  // saved above and put back at the end.
  _card_combo->clear();
  for (const fs::path& card : cards) _card_combo->addItem(to_qstring(card));
  _card_combo->setEditText(text);
}

void MainWindow::_on_cards_changed(const std::vector<fs::path>& arrived, const std::vector<fs::path>& left) {
  // The list is refilled before the cards are announced and before one is offered, so an offered
  // card is already among the choices. Refilling keeps the field's text, even if it names a card
  // that has just left.
  _fill_card_choices(_volume_watcher->cards());
  for (const fs::path& card : left) _eject_offer.card_left(card);
  for (const fs::path& card : arrived) _announce_card(card);
  // A run under way keeps its source in view; an empty field holds no pick.
  if (arrived.empty() || _session.busy() || (_source_picked && !card_var().trimmed().isEmpty())) return;
  // If several cards arrive together, the first is offered. It also replaces a card offered
  // earlier, as that was not a pick.
  _auto_source = to_qstring(arrived.front());
  _card_combo->setEditText(_auto_source);
}

// Logs the card at once and completes that same line when its summary is ready. The scan runs
// through `_card_scans`, away from the widgets, and its answer goes through the session's UI
// queue, where the callback may touch the log. _log is called directly, not through the session,
// because the line number is needed for the rewrite.
void MainWindow::_announce_card(const fs::path& card) {
  const int line = _log(card_connected_line(card));
  auto answer = _session.ui_queue().answer_to(
      this, UserWaiting::yes,
      [this, line, card](const CardSummary& summary) { _rewrite_log_line(line, card_connected_line(card, summary)); });
  FolderReader& reader = folder_reader_or_default(_options.folder_reader);
  // `card` is captured by value, as the caller's reference may be gone before the scan ends. The
  // stop token is handed on so that a long scan can be cut short.
  _card_scans.start([card, &reader, answer = std::move(answer)](std::stop_token stop) {
    answer(summarize_card(card, stop, reader));
  });
}

void MainWindow::browse_dest() {
  const QString folder =
      _dialogs->choose_folder(this, QStringLiteral("Elegir carpeta de destino"), chooser_start_folder(dest_var()));
  if (folder.isEmpty()) return;
  _dest_entry->setText(folder);
  // Saved at once instead of after the usual delay. The setText above has already put the folder
  // in the settings through textChanged.
  _session.settings().save();
}

void MainWindow::browse_backup() {
  const QString folder = _dialogs->choose_folder(this, QStringLiteral("Elegir carpeta de copia de seguridad"),
                                                 chooser_start_folder(backup_var()));
  if (folder.isEmpty()) return;
  _backup_entry->setText(folder);
  _session.settings().save();
}

// Returns the source and destination a mode may use, or nothing after telling the photographer why
// in a dialog. A busy session is the one refusal without a dialog. The checks run from the
// cheapest to those that create folders, so a wrong source leaves nothing behind on disk.
std::optional<std::pair<fs::path, fs::path>> MainWindow::check_ready() {
  if (_session.busy()) return std::nullopt;
  const QString src = card_var().trimmed();
  std::error_code ec;
  // The error code form does not throw, so a path that cannot be examined is refused in the same
  // way as one that does not exist.
  if (src.isEmpty() || !fs::is_directory(to_path(src), ec)) {
    _dialogs->error(this, QStringLiteral("Origen"), QStringLiteral("Elegí una tarjeta u origen válido."));
    return std::nullopt;
  }
  const QString dst = dest_var().trimmed();
  if (dst.isEmpty()) {
    _dialogs->error(this, QStringLiteral("Destino"), QStringLiteral("Elegí la carpeta de destino."));
    return std::nullopt;
  }
  const QString backup = backup_var().trimmed();
  const auto refuse_unplugged = [this](const QString& folder, const QString& title) {
    // An empty folder passes, since the backup is optional; the destination was already found not
    // to be empty.
    if (folder.isEmpty() || !unmounted_volume(to_path(folder), _options.volume_roots, _options.mount_table))
      return false;
    _dialogs->error(this, title, disk_not_connected(to_path(folder)));
    return true;
  };
  // This has to come before create_directories, which could otherwise create an ordinary folder at
  // the path of the missing disk and let the copy fill the wrong drive. The `||` stops at the
  // first refusal, so one dialog appears even if both disks are unplugged.
  if (refuse_unplugged(dst, QStringLiteral("Destino")) ||
      refuse_unplugged(backup, QStringLiteral("Copia de seguridad")))
    return std::nullopt;
  fs::create_directories(to_path(dst), ec);
  // The path is checked again after a successful call, so that a plain file with that name is
  // reported as an error and not accepted as a destination.
  if (!ec && !fs::is_directory(to_path(dst), ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    _dialogs->error(this, QStringLiteral("Destino"),
                    QStringLiteral("No pude crear la carpeta de destino: %1").arg(QString::fromStdString(ec.message())));
    return std::nullopt;
  }
  if (!backup.isEmpty()) {
    // Compared before the backup folder is created, so a refused backup path is not left behind as
    // an empty folder.
    if (folders_overlap(to_path(dst), to_path(backup))) {
      _dialogs->error(this, QStringLiteral("Copia de seguridad"),
                      QStringLiteral("La copia de seguridad tiene que estar en otra carpeta que el destino."));
      return std::nullopt;
    }
    fs::create_directories(to_path(backup), ec);
    if (!ec && !fs::is_directory(to_path(backup), ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      _dialogs->error(this, QStringLiteral("Copia de seguridad"),
                      QStringLiteral("No pude crear la carpeta de copia de seguridad: %1")
                          .arg(QString::fromStdString(ec.message())));
      return std::nullopt;
    }
  }
  // Reached only when every check has passed. The backup folder is not part of the returned pair;
  // it is in the settings saved here, as destino_2.
  _session.settings().save();
  return std::pair{to_path(src), to_path(dst)};
}

// ---- busy state and progress ----

void MainWindow::_show_busy(bool busy) {
  _btn_cancel->setEnabled(busy);  // its style sheet turns the text MUTED while disabled
  if (busy) return;
  _progress->setValue(0);
  // Also drops figures still held for the next repaint, so none can appear after the run has
  // ended.
  _progress_line->clear_line();
}

void MainWindow::_show_progress(int done, int total) {
  if (total > 0) {
    // A range of 0 to 0 would turn the bar into Qt's endless busy animation, so a total of zero or
    // less takes the other branch and shows an empty bar.
    _progress->setRange(0, total);
    // QProgressBar ignores a value outside its range, which would leave the bar where it was.
    // Clamped, 12 of 10 shows as full.
    _progress->setValue(std::clamp(done, 0, total));
  } else {
    _progress->setValue(0);
  }
}

// ---- modes ----

void MainWindow::mode_fast_ingest() {
  const auto ready = check_ready();
  if (!ready) return;
  // The threshold is read from the slider at the moment the run starts.
  _fast_ingest.start(ready->first, ready->second, gap_var());
}

void MainWindow::mode_analizar() {
  const auto ready = check_ready();
  if (!ready) return;
  // Nothing is returned here: the groups arrive later through the callback given to
  // `_analysis_run` in the constructor.
  _analysis_run.start(ready->first, ready->second, gap_var());
}

AnalysisWindow* MainWindow::show_analisis(std::vector<Jornada> grupos, fs::path dst, CardScan card) {
  // The main window is the parent and owner, so the returned pointer is only for use while that
  // window lives. Each analysis opens a window of its own, and earlier ones stay open.
  auto* window = new AnalysisWindow(this, _session, *_dialogs, std::move(grupos), std::move(dst), card);
  window->show();
  return window;
}

}  // namespace quenlix
