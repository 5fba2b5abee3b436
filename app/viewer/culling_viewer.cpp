#include "app/viewer/culling_viewer.h"

#include "app/ui/dialogs.h"
#include "app/services/event_names.h"
#include "app/services/handoff_texts.h"
#include "app/services/session.h"
#include "app/viewer/af_overlay.h"
#include "app/viewer/burst_measurer.h"
#include "app/viewer/burst_ranking.h"
#include "app/viewer/grid_thumbnails.h"
#include "app/viewer/info_line.h"
#include "app/viewer/loupe.h"
#include "app/viewer/loupe_view.h"
#include "app/viewer/pair_previews.h"
#include "app/viewer/photo_frame.h"
#include "app/viewer/preview_source.h"
#include "app/viewer/resume.h"
#include "app/viewer/selection.h"
#include "core/preview/image.h"
#include "core/preview/full_previews.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// The viewer takes the keyboard this long after it opens, once the window
// system has shown it.
constexpr int FOCUS_DELAY_MS = 150;
// The grid has its size this long after it is shown.
constexpr int GRID_SETTLE_MS = 50;
// The large photo is fitted again this long after the window's size changes.
constexpr int RESIZE_SETTLE_MS = 60;

// One style sheet for the whole window, parsed once.
QString window_style() {
  return QStringLiteral(
             "QWidget#CullingViewer { background: %1; }"
             "QLabel#lbl_pos { color: %2; }"
             "QLabel#lbl_badge, QLabel#lcd { color: %3; }"
             "QLabel#img_label, QLabel#hint, QLabel#lbl_note { color: %4; }"
             "QPushButton#btn_grid { background: %5; color: %3; border: 1px solid %6; border-radius: 6px; }"
             "QPushButton#btn_grid:hover, QPushButton#btn_copy:hover { background: %6; }"
             "QPushButton#btn_copy { background: %5; color: %2; border: 1px solid %6; border-radius: 8px;"
             " padding: 0 18px; }"
             "QPushButton#btn_lr { background: %7; color: white; border: none; border-radius: 8px;"
             " padding: 0 18px; }"
             "QPushButton#btn_lr:hover { background: %8; }")
             .arg(VIEWER_BG, CREAM, GOLD, MUTED, SURFACE_2, BORDER, RED, RED_HOVER) +
         check_box_style();
}

// A footer button: the keys belong to the viewer, so it never takes the focus.
QPushButton* footer_button(const QString& name, const QString& text, const QFont& font) {
  auto* button = make_button(text, font, name);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QString file_name(const PhotoFile& photo) { return QString::fromStdString(photo.path.filename().string()); }

// A pair counts as tagged when its raw is, and a press sets both files
// alike: a pair found with one half tagged shows and copies as its raw says,
// and the next press makes it whole.
bool is_tagged(const TaggedPhotos& tagged, const PhotoEntry& entry) { return tagged.contains(entry.file.path); }

void set_tagged(TaggedPhotos& tagged, const PhotoEntry& entry, bool on) {
  for (const PhotoFile& file : entry_files({entry}))
    if (tagged.contains(file.path) != on) tagged.toggle(file.path);
}

// The main window: the top of the chain of windows that `from` is in.
QWidget* main_window_of(QWidget* from) {
  QWidget* window = from->window();
  while (window->parentWidget()) window = window->parentWidget()->window();
  return window;
}

}  // namespace

CullingViewer::CullingViewer(QWidget* owner, Session& session, Jornada jornada, NameGetter get_event_name, fs::path dst,
                             std::optional<std::size_t> start_at, std::shared_ptr<PreviewSource> previews,
                             std::shared_ptr<Dialogs> dialogs)
    : ChildWindow(owner, QStringLiteral("Fotos de la jornada"), INITIAL_SIZE),
      _session(session),
      _jornada(std::move(jornada)),
      _entries(photo_entries(_jornada.photos)),
      _get_event_name(std::move(get_event_name)),
      _dst(std::move(dst)),
      _previews(std::make_shared<PairPreviews>(
          previews ? previews : std::make_shared<LoaderPreviews>(session.loader()), _entries)),
      _dialogs(dialogs ? std::move(dialogs) : std::make_shared<Dialogs>()),
      _key(jornada_key(_jornada)),
      _handoff(session.lightroom().target()) {
  setObjectName(QStringLiteral("CullingViewer"));
  setStyleSheet(window_style());
  setFocusPolicy(Qt::StrongFocus);
  _build_ui();
  _info_line = std::make_unique<InfoLine>(_session, _lcd);
  // Without a loader of the test's, the loupe takes the full-size previews
  // the session's loader extracts.
  PreviewLoader* loader = previews ? nullptr : &_session.loader();
  _loupe = std::make_unique<Loupe>(_session, _loupe_view, loader ? loader->cache_dir() : _session.temp_root(),
                                   loader);
  connect(_loupe.get(), &Loupe::changed, this, &CullingViewer::_show_loupe_or_large);
  connect(_loupe.get(), &Loupe::not_enlarged, this,
          [this] { _lbl_note->setText(QStringLiteral("No pude ampliar esta foto.")); });
  // A large photo held back by the cache's size grows once the full-size
  // preview is there.
  connect(_loupe.get(), &Loupe::preview_held, this, [this](const fs::path& preview) {
    if (preview == _entries[_idx].preview_file().path) _rerender();
  });
  _ranking = std::make_unique<BurstRanking>(_entries);
  if (_ranking->has_bursts())
    _measurer = std::make_unique<BurstMeasurer>(
        [&session = _session] { return session.exiftool(); },
        loader ? loader->cache_dir() : _session.temp_root(), loader,
        _session.ui_queue().answer_to(this, UserWaiting::no, [this](BurstMeasurer::Measure m) {
          // Kept for the life of the process, like the photo info.
          if (m.info && !_session.photo_info().find(m.key)) _session.photo_info().store(m.key, std::move(*m.info));
          _session.sharpness().store(m.key, Sharpness{m.value, m.centre});
          _show_ranking();
        }));
  // Areas from info that has just come appear without a key press.
  connect(_info_line.get(), &InfoLine::arrived, this, [this] {
    if (_focus_var) _compose();
    _loupe->info_arrived();
  });
  _bind_keys();
  // A widget of the window that takes the focus (on a click, say) hands it
  // straight back, so none can take a key before the window's shortcuts.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now != this && now->window() == this) setFocus(Qt::MouseFocusReason);
  });

  const StartPosition start = start_position(_entries, start_at, remembered_photo(_session.settings().values(), _key));
  if (start.new_photos > 0) _session.log(resume_line(start.new_photos));
  _max_visto = start.index;
  show_photo(start.index);
  QTimer::singleShot(FOCUS_DELAY_MS, this, [this] {
    activateWindow();
    setFocus(Qt::OtherFocusReason);
  });
}

// The grid asks this window for its cells: it goes before the thumbnails it draws.
CullingViewer::~CullingViewer() { delete _grid; }

void CullingViewer::_build_ui() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 14, 20, 6);
  _lbl_pos = make_label({}, body_font(15, true), QStringLiteral("lbl_pos"));
  _lbl_badge = make_label({}, body_font(15, true), QStringLiteral("lbl_badge"));
  header->addWidget(_lbl_pos);
  header->addStretch(1);
  header->addWidget(_lbl_badge);
  layout->addLayout(header);

  _photo_area = new QStackedWidget(this);
  _img_frame = new PhotoFrame(_photo_area);
  _img_frame->setObjectName(QStringLiteral("img_frame"));
  _frame_pages = new QStackedLayout(_img_frame);
  const int inset = PhotoFrame::BORDER_WIDTH + 6;
  _frame_pages->setContentsMargins(inset, inset, inset, inset);
  _img_label = make_label(QStringLiteral("Cargando…"), body_font(14), QStringLiteral("img_label"));
  _img_label->setAlignment(Qt::AlignCenter);
  // The photo never asks the window to grow: it is fitted to large_box().
  _img_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  _img_label->installEventFilter(this);
  _frame_pages->addWidget(_img_label);
  _loupe_view = new LoupeView(_img_frame);
  _frame_pages->addWidget(_loupe_view);
  _frame_pages->setCurrentWidget(_img_label);
  _photo_area->addWidget(_img_frame);
  auto* area_holder = new QHBoxLayout;
  area_holder->setContentsMargins(20, 4, 20, 4);
  area_holder->addWidget(_photo_area);
  layout->addLayout(area_holder, 1);

  _lcd = make_label({}, mono_font(13), QStringLiteral("lcd"));
  _lbl_note = make_label({}, body_font(12), QStringLiteral("lbl_note"));
  auto* lcd_holder = new QHBoxLayout;
  lcd_holder->setContentsMargins(20, 2, 20, 0);
  lcd_holder->addWidget(_lcd, 1);
  lcd_holder->addWidget(_lbl_note);
  layout->addLayout(lcd_holder);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(20, 6, 20, 16);
  footer->setSpacing(0);
  footer->addWidget(make_label(
      QStringLiteral("← → navegar   ESPACIO seleccionar   Z lupa   B más nítida   ESC cerrar"),
      body_font(12), QStringLiteral("hint")));
  footer->addSpacing(18);
  _btn_grid = footer_button(QStringLiteral("btn_grid"), QStringLiteral("Miniaturas (G)"), body_font(12, true));
  _btn_grid->setFixedSize(124, 30);
  connect(_btn_grid, &QPushButton::clicked, this, &CullingViewer::toggle_grid);
  footer->addWidget(_btn_grid);
  footer->addSpacing(18);
  _chk_focus = new QCheckBox(QStringLiteral("Punto de foco (F)"));
  _chk_focus->setObjectName(QStringLiteral("chk_focus"));
  _chk_focus->setFont(body_font(12));
  _chk_focus->setFocusPolicy(Qt::NoFocus);
  connect(_chk_focus, &QCheckBox::toggled, this, [this](bool on) {
    _focus_var = on;
    _compose();
    _loupe->set_af_shown(on);
  });
  footer->addWidget(_chk_focus);
  footer->addStretch(1);
  _btn_copy = footer_button(QStringLiteral("btn_copy"), {}, body_font(14, true));
  _btn_copy->setFixedHeight(38);
  connect(_btn_copy, &QPushButton::clicked, this, [this] { _copy_sel(false); });
  footer->addWidget(_btn_copy);
  footer->addSpacing(10);
  _btn_lr = footer_button(QStringLiteral("btn_lr"), {}, body_font(14, true));
  _btn_lr->setFixedHeight(38);
  connect(_btn_lr, &QPushButton::clicked, this, [this] { _copy_sel(true); });
  footer->addWidget(_btn_lr);
  layout->addLayout(footer);
}

// ---- keys ----

void CullingViewer::_bind_keys() {
  const auto n = static_cast<std::ptrdiff_t>(_entries.size());
  // A key marked for the grid alone goes on to the widget with the focus
  // while the large photo shows.
  const struct {
    Qt::Key key;
    bool grid_only;
    std::function<void()> act;
  } keys[] = {
      {Qt::Key_Left, false, [this] { _nav(-1); }},
      {Qt::Key_Right, false, [this] { _nav(1); }},
      {Qt::Key_Up, true, [this] { _nav(-_grid_cols()); }},
      {Qt::Key_Down, true, [this] { _nav(_grid_cols()); }},
      {Qt::Key_Home, false, [this, n] { _nav(-n); }},
      {Qt::Key_End, false, [this, n] { _nav(n); }},
      {Qt::Key_Return, true, [this] { toggle_grid(); }},
      {Qt::Key_Enter, true, [this] { toggle_grid(); }},
      {Qt::Key_Space, false, [this] { _on_space(); }},
      {Qt::Key_F, false, [this] { toggle_focus(); }},
      {Qt::Key_G, false, [this] { toggle_grid(); }},
      {Qt::Key_Z, false, [this] { toggle_loupe(); }},
      {Qt::Key_B, false, [this] { _to_sharpest(); }},
      {Qt::Key_Escape, false, [this] { _on_escape(); }},
  };
  for (const auto& [key, grid_only, act] : keys) {
    auto* action = new QAction(this);
    // Shift leaves a key as it is; with Ctrl, Alt or Meta it is another key,
    // which goes on to the widget with the focus.
    action->setShortcuts({QKeySequence(key), QKeySequence(Qt::ShiftModifier | key)});
    action->setShortcutContext(Qt::WindowShortcut);
    action->setEnabled(!grid_only);
    connect(action, &QAction::triggered, this, act);
    addAction(action);
    if (grid_only) _grid_keys.push_back(action);
  }
}

void CullingViewer::closeEvent(QCloseEvent* event) {
  record_resume_mark(_session.settings().values(), _key, file_name(_entries[_max_visto].file));
  _session.settings().save();
  ChildWindow::closeEvent(event);
}

// ---- the cursor and the large photo ----

void CullingViewer::_nav(std::ptrdiff_t delta) {
  if (delta != 0) _direction = delta > 0 ? 1 : -1;
  const auto last = static_cast<std::ptrdiff_t>(_entries.size()) - 1;
  const auto target =
      static_cast<std::size_t>(std::clamp(static_cast<std::ptrdiff_t>(_idx) + delta, std::ptrdiff_t{0}, last));
  if (!_grid_mode) {
    show_photo(target);
    return;
  }
  _set_idx(target);
  _grid->ensure_visible(_idx);
  _grid_redraw();
}

void CullingViewer::_set_idx(std::size_t i) {
  _idx = std::min(i, _entries.size() - 1);
  _max_visto = std::max(_max_visto, _idx);
  _lbl_note->clear();
  _update_header();
  _info_line->set_suffix(_ranking->info_words(_idx, _session.sharpness()));
  _fetch_info(_entries[_idx].file.path);
  _order_measures();
}

void CullingViewer::show_photo(std::size_t i) {
  _set_idx(i);
  const fs::path& photo = _entries[_idx].preview_file().path;
  std::vector<Loupe::Target> ahead;
  for (std::size_t j : _ahead_of_cursor()) ahead.push_back({_entries[j].preview_file().path, _entries[j].file.path});
  _loupe->follow({photo, _entries[_idx].file.path}, ahead);
  if (const auto file = _previews->cached(photo)) {
    _render(file);
  } else {
    _img_label->setText(QStringLiteral("Cargando preview…"));
    _base_img = QImage();  // nothing may redraw the previous photo meanwhile
    // The answer is handled at once, since the user is looking at the text,
    // and dropped if the window has closed or the cursor has moved on.
    _previews->request(photo, _session.ui_queue().answer_to(this, UserWaiting::yes,
                                                            [this, token = _idx](std::optional<fs::path> file) {
                                                              if (_idx == token) _render(file);
                                                            }));
  }
  _prefetch_around();
}

void CullingViewer::_prefetch_around() {
  std::vector<fs::path> around;
  for (std::size_t j = _idx + 1; j < _entries.size() && j <= _idx + PREFETCH_AHEAD; ++j)
    around.push_back(_entries[j].preview_file().path);
  for (std::size_t j = _idx - std::min(_idx, PREFETCH_BEHIND); j < _idx; ++j)
    around.push_back(_entries[j].preview_file().path);
  _previews->prefetch(around);
}

void CullingViewer::_render(const std::optional<fs::path>& cache_file) {
  if (!cache_file) {
    _img_label->setText(QStringLiteral("(sin preview embebido)"));
    _base_img = QImage();
    return;
  }
  const QSize box = large_box();
  _rendered_box = box;
  const std::string key = cache_file->string() + " " + std::to_string(box.width()) + "x" + std::to_string(box.height());
  const auto full = _loupe->held(_entries[_idx].preview_file().path);
  // Fitted from the cache, the photo stops at the cache's size; beyond it,
  // the full-size preview gives the pixels once it is held.
  const auto grows = [&](const QImage& image) {
    return full && full->jpeg && image.width() < box.width() && image.height() < box.height() &&
           full->upright_size().width() > image.width() && full->upright_size().height() > image.height();
  };
  if (const QImage* decoded = _decoded.get(key); decoded && !grows(*decoded)) {
    _base_img = *decoded;
  } else {
    QImage image = load_to_fit(*cache_file, box);
    if (image.isNull()) {  // not remembered: showing the photo again tries again
      _img_label->setText(QStringLiteral("(preview ilegible)"));
      _base_img = QImage();
      return;
    }
    if (grows(image))
      if (QImage larger = fit_full_preview(*full, box); !larger.isNull()) image = std::move(larger);
    _decoded.put(key, image);
    _base_img = std::move(image);
  }
  _compose();
}

void CullingViewer::_rerender() {
  if (_grid_mode) return;
  if (const auto file = _previews->cached(_entries[_idx].preview_file().path)) _render(file);
}

QSize CullingViewer::large_box() const {
  // The window opens at INITIAL_SIZE, or wider when its footer needs more
  // room (fonts differ between systems): that is the size that shows
  // IMG_MAX.
  const QSize first = INITIAL_SIZE.expandedTo(minimumSizeHint());
  return IMG_MAX + QSize(std::max(0, width() - first.width()), std::max(0, height() - first.height()));
}

void CullingViewer::resizeEvent(QResizeEvent* event) {
  ChildWindow::resizeEvent(event);
  // Once the resizing settles: one decode, not one per step of the drag.
  if (_rendered_box.isValid() && large_box() != _rendered_box && !_rerender_queued) {
    _rerender_queued = true;
    QTimer::singleShot(RESIZE_SETTLE_MS, this, [this] {
      _rerender_queued = false;
      if (large_box() != _rendered_box) _rerender();
    });
  }
}

void CullingViewer::_compose() {
  if (_base_img.isNull()) return;
  const PhotoInfo* info = _session.photo_info().find(_entries[_idx].file.path);
  _img_label->setPixmap(QPixmap::fromImage(_focus_var ? with_af_areas(_base_img, info) : _base_img));
}

void CullingViewer::toggle_focus() { _chk_focus->toggle(); }

bool CullingViewer::loupe_on() const { return _loupe->on(); }

void CullingViewer::toggle_loupe(std::optional<QPointF> clicked) {
  if (_grid_mode) return;
  if (_loupe->on())
    _loupe->close();
  else
    _loupe->open(clicked);
}

void CullingViewer::_to_sharpest() {
  if (const auto best = _ranking->sharpest(_idx, _session.sharpness()))
    _nav(static_cast<std::ptrdiff_t>(*best) - static_cast<std::ptrdiff_t>(_idx));
}

void CullingViewer::_order_measures() {
  if (!_measurer) return;
  std::vector<BurstMeasurer::Frame> frames;
  for (std::size_t j : _ranking->to_measure(_idx, _session.sharpness())) {
    const PhotoInfo* info = _session.photo_info().find(_entries[j].file.path);
    frames.push_back({_entries[j].preview_file().path, _entries[j].file.path,
                      info ? std::optional<PhotoInfo>(*info) : std::nullopt});
  }
  _measurer->measure(std::move(frames));
}

void CullingViewer::_show_ranking() {
  _update_header();
  _info_line->set_suffix(_ranking->info_words(_idx, _session.sharpness()));
  _grid_redraw();
}

void CullingViewer::_on_escape() {
  if (_loupe->on())
    _loupe->close();
  else
    close();
}

void CullingViewer::_show_loupe_or_large() {
  _frame_pages->setCurrentWidget(_loupe->showing() ? static_cast<QWidget*>(_loupe_view) : _img_label);
  _update_header();
}

std::vector<std::size_t> CullingViewer::_ahead_of_cursor() const {
  std::vector<std::size_t> ahead;
  for (std::size_t step = 1; step <= PREFETCH_AHEAD; ++step) {
    const auto j = static_cast<std::ptrdiff_t>(_idx) + _direction * static_cast<std::ptrdiff_t>(step);
    if (j < 0 || j >= static_cast<std::ptrdiff_t>(_entries.size())) break;
    ahead.push_back(static_cast<std::size_t>(j));
  }
  return ahead;
}

bool CullingViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _img_label && event->type() == QEvent::MouseButtonDblClick && !_base_img.isNull()) {
    // The photo sits centred in the label at its own size.
    const QPointF at = static_cast<QMouseEvent*>(event)->position();
    const QRectF photo(QPointF((_img_label->width() - _base_img.width()) / 2.0,
                               (_img_label->height() - _base_img.height()) / 2.0),
                       QSizeF(_base_img.size()));
    if (photo.contains(at))
      toggle_loupe(QPointF((at.x() - photo.left()) / photo.width(), (at.y() - photo.top()) / photo.height()));
    return true;
  }
  return ChildWindow::eventFilter(watched, event);
}

void CullingViewer::_fetch_info(const fs::path& photo) { _info_line->show_for(photo); }

void CullingViewer::_copy_sel(bool open_lr) {
  // The buttons count entries; the copy takes both files of each pair.
  std::vector<PhotoFile> selection = entry_files(_sel_entries());
  if (selection.empty()) {
    _dialogs->info(this, QStringLiteral("Sin selección"), QStringLiteral("Marcá fotos con la barra espaciadora."));
    return;
  }
  if (send_selection(_session, _jornada, std::move(selection), _get_event_name(), _dst, open_lr))
    setFocus(Qt::OtherFocusReason);
}

// ---- tags and the header ----

void CullingViewer::_on_space() {
  set_tagged(_session.tagged(), _entries[_idx], !is_tagged(_session.tagged(), _entries[_idx]));
  _update_header();
  _grid_redraw();
}

std::vector<PhotoEntry> CullingViewer::_sel_entries() const {
  std::vector<PhotoEntry> selected;
  for (const PhotoEntry& entry : _entries)
    if (is_tagged(_session.tagged(), entry)) selected.push_back(entry);
  return selected;
}

void CullingViewer::_update_header() {
  const PhotoEntry& entry = _entries[_idx];
  const bool here_tagged = is_tagged(_session.tagged(), entry);
  const std::size_t k = _sel_entries().size();
  // One arg() for all three: a file name holding "%2" stays as it is.
  QString position = QStringLiteral("%1   ·   %2 / %3")
                         .arg(QString::fromStdString(entry_name(entry)), QString::number(_idx + 1),
                              QString::number(_entries.size()));
  if (const QString loupe = _loupe ? _loupe->caption() : QString(); !loupe.isEmpty())
    position += QStringLiteral("   ·   ") + loupe;
  if (const QString best = _ranking ? _ranking->header_words(_idx, _session.sharpness()) : QString(); !best.isEmpty())
    position += QStringLiteral("   ·   ") + best;
  _lbl_pos->setText(position);
  _lbl_badge->setText(here_tagged ? QStringLiteral("✔ SELECCIONADA") : QString());
  _img_frame->set_border(QColor(here_tagged ? GOLD : VIEWER_BG));
  _btn_copy->setText(QStringLiteral("Copiar seleccionadas (%1)").arg(k));
  _btn_lr->setText(handoff_button_text(_handoff, k));
}

// ---- the grid ----

void CullingViewer::toggle_grid() {
  _grid_mode = !_grid_mode;
  _loupe->close();  // G leaves the loupe for the grid
  for (QAction* key : _grid_keys) key->setEnabled(_grid_mode);
  if (_grid_mode) {
    if (!_grid) _build_grid();
    _photo_area->setCurrentWidget(_grid);
    _btn_grid->setText(QStringLiteral("Una foto (G)"));
    QTimer::singleShot(GRID_SETTLE_MS, this, [this] {
      if (!_grid_mode) return;
      _grid->ensure_visible(_idx);
      _grid_redraw();
    });
  } else {
    _photo_area->setCurrentWidget(_img_frame);
    _btn_grid->setText(QStringLiteral("Miniaturas (G)"));
    show_photo(_idx);
  }
  setFocus(Qt::OtherFocusReason);
}

void CullingViewer::_build_grid() {
  _grid_thumbs = std::make_unique<GridThumbnails>(*_previews, _session.ui_queue(), [this] { _grid_redraw(); });
  _grid = new GridView(_photo_area, *this);
  _photo_area->addWidget(_grid);
  connect(_grid, &GridView::photo_clicked, this, [this](std::size_t i) {
    _set_idx(i);
    _grid_redraw();
  });
  // The first click of the two has already moved the cursor.
  connect(_grid, &GridView::photo_double_clicked, this, [this](std::size_t i) {
    _set_idx(i);
    toggle_grid();
  });
}

int CullingViewer::_grid_cols() const { return _grid ? _grid->columns() : GRID_DEFAULT_COLUMNS; }

void CullingViewer::_grid_redraw() {
  if (_grid && _grid_mode) _grid->redraw();
}

bool CullingViewer::tagged(std::size_t i) const { return is_tagged(_session.tagged(), _entries[i]); }

bool CullingViewer::sharpest(std::size_t i) const { return _ranking->sharpest(i, _session.sharpness()) == i; }

const QPixmap* CullingViewer::thumbnail(std::size_t i) { return _grid_thumbs->get(_entries[i].preview_file().path); }

CullingViewer* open_viewer(QWidget* from, Session& session, const Jornada& jornada,
                           CullingViewer::NameGetter get_event_name, const fs::path& dst,
                           std::optional<std::size_t> start_at) {
  auto* viewer = new CullingViewer(main_window_of(from), session, jornada, std::move(get_event_name), dst, start_at);
  viewer->show();
  return viewer;
}

}  // namespace quenlix
