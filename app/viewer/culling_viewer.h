#pragma once
// The culling viewer: one jornada's photos, large or as a grid, moved
// through with the keyboard and tagged with the space bar; it remembers how
// far the user got, so the next viewer on the jornada starts at the first
// photo not yet seen. A RAW+JPEG pair is one photo here (core/card/photo_entries.h).

#include "app/ui/theme.h"
#include "app/viewer/grid.h"
#include "app/viewer/lru_cache.h"
#include "core/card/jornadas.h"
#include "core/card/photo_entries.h"

#include <QImage>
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
class QStackedWidget;

namespace quenlix {

class Dialogs;
class GridThumbnails;
class InfoLine;
class PhotoFrame;
class PreviewSource;
class Session;

// A window of its own for the main window, never modal; it deletes itself
// when closed. Tags live in the session's selection, not here.
class CullingViewer : public ChildWindow, private GridCells {
  Q_OBJECT
 public:
  // The box the large photo is fitted into.
  static constexpr QSize IMG_MAX{1150, 610};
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
  // The large photo shown now, decoded and fitted; null while none is.
  const QImage& base_img() const { return _base_img; }
  // The grid, or nullptr before the first switch to it.
  GridView* grid() const { return _grid; }

  // Moves the cursor to photo i (clamped) and shows it large.
  void show_photo(std::size_t i);
  // Switches between the large photo and the grid.
  void toggle_grid();
  // Turns the focus-point option on or off.
  void toggle_focus();

 protected:
  // Records the resume mark and saves the settings.
  void closeEvent(QCloseEvent* event) override;

 private:
  void _build_ui();
  void _build_grid();
  // Binds the keys to the window, whichever of its widgets has the focus.
  void _bind_keys();
  void _nav(std::ptrdiff_t delta);
  void _set_idx(std::size_t i);
  void _render(const std::optional<std::filesystem::path>& cache_file);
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
  const QPixmap* thumbnail(std::size_t i) override;

  Session& _session;
  const Jornada _jornada;
  const std::vector<PhotoEntry> _entries;
  const NameGetter _get_event_name;
  const std::filesystem::path _dst;
  std::shared_ptr<PreviewSource> _previews;
  std::shared_ptr<Dialogs> _dialogs;
  const QString _key;
  const QString _handoff_to;  // what _btn_lr names: Lightroom, or the editor found instead

  std::size_t _idx = 0;
  std::size_t _max_visto = 0;
  QImage _base_img;
  LruCache<QImage> _decoded{DECODED_KEEP};  // by cache file
  bool _focus_var = false;
  bool _grid_mode = false;

  QLabel* _lbl_pos = nullptr;
  QLabel* _lbl_badge = nullptr;
  QStackedWidget* _photo_area = nullptr;  // the large photo or the grid
  PhotoFrame* _img_frame = nullptr;
  QLabel* _img_label = nullptr;
  QLabel* _lcd = nullptr;
  QPushButton* _btn_grid = nullptr;
  QCheckBox* _chk_focus = nullptr;
  QPushButton* _btn_copy = nullptr;
  QPushButton* _btn_lr = nullptr;
  GridView* _grid = nullptr;
  std::vector<QAction*> _grid_keys;  // the keys that act only while the grid shows
  std::unique_ptr<GridThumbnails> _grid_thumbs;
  std::unique_ptr<InfoLine> _info_line;
};

// Opens a new viewer on the jornada for the main window that `from` belongs
// to (the analysis window's row or strip that asked), and shows it. Every
// call opens another, independent window.
CullingViewer* open_viewer(QWidget* from, Session& session, const Jornada& jornada,
                           CullingViewer::NameGetter get_event_name, const std::filesystem::path& dst,
                           std::optional<std::size_t> start_at = std::nullopt);

}  // namespace quenlix
