#pragma once
// The culling viewer: one jornada's photos, large or as a grid, moved
// through with the keyboard and tagged with the space bar; it remembers how
// far the user got, so the next viewer on the jornada starts at the first
// photo not yet seen. A RAW+JPEG pair is one photo here (core/card/photo_entries.h).

#include "app/services/handoff.h"
#include "app/ui/theme.h"
#include "app/viewer/grid.h"
#include "app/viewer/lru_cache.h"
#include "core/card/jornadas.h"
#include "core/card/photo_entries.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QStackedWidget;

namespace quenlix {

class Dialogs;
class GridThumbnails;
class BurstMeasurer;
class BurstRanking;
class InfoLine;
class Loupe;
class LoupeView;
class PhotoFrame;
class PreviewSource;
class Session;

// A window of its own for the main window, never modal; it deletes itself
// when closed. Tags live in the session's selection, not here.
class CullingViewer : public ChildWindow, private GridCells {
  Q_OBJECT
 public:
  // The box the large photo is fitted into at the window's first size; a
  // larger window gives it what it grew by.
  static constexpr QSize IMG_MAX{1150, 610};
  static constexpr QSize INITIAL_SIZE{1200, 820};
  // Decoded large photos kept, the most recently used last.
  static constexpr std::size_t DECODED_KEEP = 24;
  // Photos prefetched after and before the one shown.
  static constexpr std::size_t PREFETCH_AHEAD = 8;
  static constexpr std::size_t PREFETCH_BEHIND = 2;

  // Reads the jornada's event name as the analysis window has it typed now.
  using NameGetter = std::function<QString()>;

  // Builds the window (hidden), binds the keys and shows the start photo:
  // `start_at` (an entry's position) clamped when given, else the entry
  // after the resume mark (logging the resume line when there are new
  // photos), else the first. Positions, counts and the cursor count entries.
  // `previews` is the session's loader and `dialogs` the real message
  // boxes unless a test gives its own. `jornada` has at least one photo.
  CullingViewer(QWidget* owner, Session& session, Jornada jornada, NameGetter get_event_name, std::filesystem::path dst,
                std::optional<std::size_t> start_at = std::nullopt, std::shared_ptr<PreviewSource> previews = nullptr,
                std::shared_ptr<Dialogs> dialogs = nullptr);
  ~CullingViewer() override;

  const Jornada& jornada() const { return _jornada; }
  std::size_t idx() const { return _idx; }
  std::size_t max_visto() const { return _max_visto; }
  bool grid_mode() const { return _grid_mode; }
  bool focus_on() const { return _focus_var; }
  // Whether the loupe is on (it may show the large photo meanwhile: one
  // without a preview, or one that could not be enlarged).
  bool loupe_on() const;
  // The large photo shown now, decoded and fitted; null while none is.
  const QImage& base_img() const { return _base_img; }
  // The grid, or nullptr before the first switch to it.
  GridView* grid() const { return _grid; }
  // The loupe, with the full-size previews it holds.
  const Loupe& loupe() const { return *_loupe; }

  // Moves the cursor to photo i (clamped) and shows it large.
  void show_photo(std::size_t i);
  // Switches between the large photo and the grid.
  void toggle_grid();
  // Turns the focus-point option on or off.
  void toggle_focus();
  // Turns the loupe on at the photo's focus point (or `clicked`, fractions
  // of the photo), or off.
  void toggle_loupe(std::optional<QPointF> clicked = std::nullopt);
  // The box the large photo is fitted into now.
  QSize large_box() const;

 protected:
  // Records the resume mark and saves the settings.
  void closeEvent(QCloseEvent* event) override;
  // A larger window shows the large photo larger.
  void resizeEvent(QResizeEvent* event) override;
  // A double-click on the large photo opens the loupe there.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build_ui();
  void _build_grid();
  // Binds the keys to the window, whichever of its widgets has the focus.
  void _bind_keys();
  void _nav(std::ptrdiff_t delta);
  // Esc leaves the loupe first, then closes the window.
  void _on_escape();
  // B: to the sharpest frame of the cursor's burst, once it is known.
  void _to_sharpest();
  // Gives the measurer the frames still to measure, nearest the cursor first.
  void _order_measures();
  // What the info line, the header and the grid say of the bursts, again.
  void _show_ranking();
  // The photos after the cursor in the way it last moved, nearest first.
  std::vector<std::size_t> _ahead_of_cursor() const;
  // Shows the loupe's view or the large photo, as the loupe says.
  void _show_loupe_or_large();
  void _set_idx(std::size_t i);
  void _render(const std::optional<std::filesystem::path>& cache_file);
  // Fits the photo at the cursor again: the box or the pixels have grown.
  void _rerender();
  void _prefetch_around();
  void _on_space();
  // The tagged entries of this jornada, in order.
  std::vector<PhotoEntry> _sel_entries() const;
  void _update_header();
  // Shows _base_img in _img_label, with the photo's autofocus areas while
  // the focus option is on; nothing without a base image.
  void _compose();
  // Shows the camera data of the photo at the cursor in _lcd, asking for
  // them when they are not known yet. Called at every cursor move.
  void _fetch_info(const std::filesystem::path& photo);
  // The footer buttons: sends the tagged photos of this jornada to the
  // archive (and to Lightroom when open_lr), or says that there are none.
  void _copy_sel(bool open_lr);
  int _grid_cols() const;
  void _grid_redraw();

  // GridCells, for the grid.
  std::size_t cell_count() const override { return _entries.size(); }
  std::size_t cursor() const override { return _idx; }
  bool tagged(std::size_t i) const override;
  bool sharpest(std::size_t i) const override;
  const QPixmap* thumbnail(std::size_t i) override;

  Session& _session;
  const Jornada _jornada;
  const std::vector<PhotoEntry> _entries;
  const NameGetter _get_event_name;
  const std::filesystem::path _dst;
  std::shared_ptr<PreviewSource> _previews;
  std::shared_ptr<Dialogs> _dialogs;
  const QString _key;
  const HandoffTarget _handoff;  // what _btn_lr names: Lightroom, the editor found instead, or the folder

  std::size_t _idx = 0;
  int _direction = 1;  // the way the cursor last moved
  std::size_t _max_visto = 0;
  QImage _base_img;
  LruCache<QImage> _decoded{DECODED_KEEP};  // by cache file and box
  QSize _rendered_box;                       // the box of the last photo fitted
  bool _rerender_queued = false;
  bool _focus_var = false;
  bool _grid_mode = false;

  QLabel* _lbl_pos = nullptr;
  QLabel* _lbl_badge = nullptr;
  QStackedWidget* _photo_area = nullptr;  // the large photo or the grid
  PhotoFrame* _img_frame = nullptr;
  QStackedLayout* _frame_pages = nullptr;  // the large photo or the loupe
  QLabel* _img_label = nullptr;
  LoupeView* _loupe_view = nullptr;
  QLabel* _lbl_note = nullptr;  // "No pude ampliar esta foto."
  QLabel* _lcd = nullptr;
  QPushButton* _btn_grid = nullptr;
  QCheckBox* _chk_focus = nullptr;
  QPushButton* _btn_copy = nullptr;
  QPushButton* _btn_lr = nullptr;
  GridView* _grid = nullptr;
  std::vector<QAction*> _grid_keys;  // the keys that act only while the grid shows
  std::unique_ptr<GridThumbnails> _grid_thumbs;
  std::unique_ptr<InfoLine> _info_line;
  std::unique_ptr<Loupe> _loupe;
  std::unique_ptr<BurstRanking> _ranking;
  std::unique_ptr<BurstMeasurer> _measurer;  // while the jornada has bursts
};

// Opens a new viewer on the jornada for the main window that `from` belongs
// to (the analysis window's row or strip that asked), and shows it. Every
// call opens another, independent window.
CullingViewer* open_viewer(QWidget* from, Session& session, const Jornada& jornada,
                           CullingViewer::NameGetter get_event_name, const std::filesystem::path& dst,
                           std::optional<std::size_t> start_at = std::nullopt);

}  // namespace quenlix
