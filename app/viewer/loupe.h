#pragma once
// The viewer's loupe: the photo at the cursor at 100 % of its full-size
// embedded preview, opened where the camera focused, kept on from photo to
// photo. The full-size previews of the photo at the cursor and the next two
// are held in memory (Z needs no exiftool), and the next photo's region is
// decoded before the key that shows it.

#include "app/viewer/region_decoder.h"
#include "core/preview/full_previews.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenlix {

class LoupeView;
class PreviewLoader;
class Session;

// UI thread only. Owned by a viewer, whose widgets outlive it.
class Loupe : public QObject {
  Q_OBJECT
 public:
  // A preview whose long side is below this is called what it is in the
  // header: a preview, not the photo's own resolution.
  static constexpr int SMALL_PREVIEW = 3000;
  // Photos after the cursor whose previews are held: two, read ahead so Z
  // needs no exiftool; with the loupe on, also those the preview loader
  // extracts as far as it reads ahead, kept rather than extracted again.
  static constexpr std::size_t HELD_AHEAD = 2;
  static constexpr std::size_t HELD_AHEAD_ON = 8;

  // Shows its pictures in `view`; the threads' folders go under
  // `scratch_root`. With a `loader`, the previews it extracts are taken
  // instead of being extracted again.
  Loupe(Session& session, LoupeView* view, const std::filesystem::path& scratch_root, PreviewLoader* loader);
  ~Loupe() override;

  // A photo as the loupe needs it: the file whose preview shows (a pair's
  // JPEG), and the file whose info the session keeps (a pair's raw).
  struct Target {
    std::filesystem::path preview;
    std::filesystem::path info;
  };

  // The cursor is on `at`; `ahead` are the next photos in the way the
  // cursor goes, nearest first. While on, the loupe shows `at` on its own
  // focus point, else at the same place as the last photo.
  void follow(const Target& at, const std::vector<Target>& ahead);

  // Z, or a double-click at `clicked` (fractions of the photo): turns the
  // loupe on at the cursor's photo. A photo known to have no preview
  // changes nothing.
  void open(std::optional<QPointF> clicked = std::nullopt);
  void close();
  bool on() const { return _on; }
  // Whether the loupe shows its view now (a picture, or "Cargando…" while
  // the preview comes): else the large photo shows.
  bool showing() const { return _on && _showing; }
  // The header's words while a picture shows: "🔍 100 %", and for a small
  // preview "🔍 100 % de la vista previa ({w} × {h})"; empty otherwise.
  QString caption() const;

  // Whether the autofocus areas are drawn.
  void set_af_shown(bool shown);
  // The info of the photo at the cursor has come.
  void info_arrived();

  // The full-size preview of a photo's preview file, when held.
  std::optional<FullPreview> held(const std::filesystem::path& preview) const;

 signals:
  // What shows, or the header's words, have changed.
  void changed();
  // The photo's preview could not be decoded: the large photo stays.
  void not_enlarged();
  // The full-size preview of a photo's preview file is held now.
  void preview_held(const std::filesystem::path& preview);

 private:
  // Shows the photo at the cursor, on its focus point, else `place`.
  void _show(std::optional<QPointF> place);
  void _on_held(const std::filesystem::path& preview);
  void _on_pixels(const RegionDecoder::Job& job, QImage pixels);
  // Decodes the next photo's region before it is asked for.
  void _decode_ahead();
  // Decodes the view and its margin for the photo shown, off the UI thread.
  void _decode_around_view();
  std::optional<PhotoInfo> _info_of(const Target& photo) const;
  // Where the camera focused, as fractions of the photo; nothing unknown.
  std::optional<QPointF> _focus_of(const Target& photo) const;
  // The place to open a photo without a focus point: where the last one was.
  std::optional<QPointF> _same_place() const;

  Session& _session;
  LoupeView* _view;
  PreviewLoader* _loader;
  int _sink = -1;

  bool _on = false;
  bool _showing = false;
  bool _opening = false;  // opened by the user: a photo that cannot be shown turns it off again
  bool _af_shown = false;
  bool _on_focus = false;  // the picture is centred on the camera's focus point
  // Where to open the photo at the cursor when it has no focus point: the
  // point double-clicked, or the last photo's place.
  std::optional<QPointF> _place;
  Target _photo;
  std::vector<Target> _ahead;
  std::filesystem::path _shown;  // the preview file whose picture the view holds

  // The next photo's region, decoded ahead.
  struct Ahead {
    std::filesystem::path photo;
    QRect region;
    // The bytes asked to decode: a job still running for the photo ahead
    // before this one may bring pixels of the same region.
    std::shared_ptr<const std::string> jpeg;
    QImage pixels;
  };
  std::optional<Ahead> _decoded_ahead;

  // Last, so their threads end before what they deliver to goes.
  std::unique_ptr<FullPreviews> _previews;
  std::unique_ptr<RegionDecoder> _decoder;
};

}  // namespace quenlix
