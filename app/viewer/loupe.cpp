#include "app/viewer/loupe.h"

#include "app/services/session.h"
#include "app/viewer/loupe_place.h"
#include "app/viewer/loupe_view.h"
#include "core/info/focus_points.h"
#include "core/preview/preview_loader.h"
#include "core/preview/region_decode.h"

#include <algorithm>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// The jobs of the region decoder: the next photo's region, and the pixels
// around the view of the photo shown (its margin, or beyond a pan).
const std::string AHEAD_JOB = "ahead";
const std::string PAN_JOB = "pan";

}  // namespace

Loupe::Loupe(Session& session, LoupeView* view, const fs::path& scratch_root, PreviewLoader* loader)
    : _session(session), _view(view), _loader(loader) {
  _previews = std::make_unique<FullPreviews>(
      [&session] { return session.exiftool(); }, scratch_root,
      _session.ui_queue().answer_to(this, UserWaiting::yes, [this](fs::path photo) { _on_held(photo); }));
  _decoder = std::make_unique<RegionDecoder>(_session.ui_queue().answer_to(
      this, UserWaiting::yes, [this](RegionDecoder::Job job, QImage pixels) { _on_pixels(job, std::move(pixels)); }));
  if (_loader)
    _sink = _loader->add_extracted_sink([previews = _previews.get()](const fs::path& photo,
                                                                     std::shared_ptr<const std::string> jpeg,
                                                                     std::optional<int> orientation) {
      previews->offer(photo, std::move(jpeg), orientation);
    });
  connect(_view, &LoupeView::pixels_needed, this, &Loupe::_decode_around_view);
  connect(_view, &LoupeView::double_clicked, this, &Loupe::close);
}

Loupe::~Loupe() {
  // The loader outlives the viewer: it must not hand previews to a holder
  // that is going.
  if (_loader) _loader->remove_extracted_sink(_sink);
}

void Loupe::follow(const Target& at, const std::vector<Target>& ahead) {
  const std::optional<QPointF> place = _same_place();
  _photo = at;
  _ahead = ahead;
  std::vector<FullPreviews::Wanted> wanted{{at.preview, false}};
  // The info of the photos ahead comes with their previews, so each opens
  // on its focus point at once; the cursor's own comes through the info line.
  for (std::size_t i = 0; i < ahead.size() && i < (_on ? HELD_AHEAD_ON : HELD_AHEAD); ++i) {
    // Beyond the next two, the loader's extractions are kept, not made twice.
    const bool fetch = i < HELD_AHEAD;
    wanted.push_back({ahead[i].preview, fetch && !_session.photo_info().find(ahead[i].info), fetch});
  }
  _previews->want(std::move(wanted));
  if (!_on) return;
  _opening = false;
  _place = place;
  _show(place);
}

void Loupe::open(std::optional<QPointF> clicked) {
  if (_on) return;
  if (const auto preview = held(_photo.preview); preview && !preview->jpeg) return;  // the large view says so already
  _on = true;
  _opening = true;
  _place = clicked;
  _show(clicked);
}

void Loupe::close() {
  if (!_on) return;
  _on = false;
  _showing = false;
  _opening = false;
  emit changed();
}

QString Loupe::caption() const {
  if (!showing() || !_view->has_picture()) return {};
  const QSize picture = _view->picture();
  if (std::max(picture.width(), picture.height()) >= SMALL_PREVIEW) return QStringLiteral("🔍 100 %");
  return QStringLiteral("🔍 100 % de la vista previa (%1 × %2)").arg(picture.width()).arg(picture.height());
}

void Loupe::set_af_shown(bool shown) {
  _af_shown = shown;
  _view->set_af(_info_of(_photo), _af_shown);
}

void Loupe::info_arrived() {
  if (!showing() || _shown != _photo.preview) return;
  // Opened before the camera's focus point was known, and not moved since:
  // it goes where the camera focused.
  if (!_on_focus && !_view->moved_by_hand() && _focus_of(_photo)) return _show(std::nullopt);
  _view->set_af(_info_of(_photo), _af_shown);
}

std::optional<FullPreview> Loupe::held(const fs::path& preview) const { return _previews->get(preview); }

std::optional<PhotoInfo> Loupe::_info_of(const Target& photo) const {
  if (const PhotoInfo* info = _session.photo_info().find(photo.info)) return *info;
  if (const auto preview = held(photo.preview); preview && preview->info) return preview->info;
  return std::nullopt;
}

std::optional<QPointF> Loupe::_focus_of(const Target& photo) const {
  const auto info = _info_of(photo);
  return info ? focus_centre(focus_areas(&*info, {1, 1})) : std::nullopt;
}

std::optional<QPointF> Loupe::_same_place() const {
  if (!showing() || !_view->has_picture()) return std::nullopt;
  const QSize picture = _view->picture();
  return QPointF(double(_view->centre().x()) / picture.width(), double(_view->centre().y()) / picture.height());
}

void Loupe::_show(std::optional<QPointF> place) {
  _showing = true;
  const auto preview = held(_photo.preview);
  if (!preview) {  // it comes: _on_held shows it then
    _shown.clear();
    _view->show_text(QStringLiteral("Cargando…"));
    emit changed();
    return;
  }
  const QSize picture = preview->upright_size();
  const std::optional<QPointF> focus = _focus_of(_photo);
  const QPoint centre = opening_centre(picture, _view->viewport(), focus, place);
  QRect region = region_around(centre, _view->viewport(), picture);
  QImage pixels;
  bool margin_to_come = false;
  if (_decoded_ahead && _decoded_ahead->photo == _photo.preview && _decoded_ahead->region == region &&
      !_decoded_ahead->pixels.isNull()) {
    pixels = std::move(_decoded_ahead->pixels);
  } else if (preview->jpeg) {
    // What shows at once is decoded here; the margin for panning follows
    // from the decoder's thread.
    region = viewport_rect(centre, _view->viewport()) & QRect(QPoint(0, 0), picture);
    pixels = decode_upright_region(bytes_of(*preview->jpeg), preview->orientation, region);
    margin_to_come = true;
  }
  _decoded_ahead.reset();
  if (pixels.isNull()) {
    // No preview (the large view says so) or one that cannot be decoded:
    // the large view stays, and a loupe just asked for goes off again.
    _showing = false;
    _shown.clear();
    if (_opening) _on = false;
    _opening = false;
    if (preview->jpeg) emit not_enlarged();
    emit changed();
    return;
  }
  _view->show_picture(picture, centre, region, std::move(pixels));
  _view->set_af(_info_of(_photo), _af_shown);
  _shown = _photo.preview;
  _on_focus = focus.has_value();
  _opening = false;
  emit changed();
  if (margin_to_come) _decode_around_view();
  _decode_ahead();
}

void Loupe::_on_held(const fs::path& preview_file) {
  // The info read with a preview ahead serves the info line too.
  const auto preview = held(preview_file);
  for (const Target& ahead : _ahead)
    if (ahead.preview == preview_file && preview && preview->info && !_session.photo_info().find(ahead.info))
      _session.photo_info().store(ahead.info, *preview->info);
  emit preview_held(preview_file);
  if (_on && preview_file == _photo.preview && _shown != preview_file && _showing) _show(_place);
  if (_on && !_ahead.empty() && preview_file == _ahead.front().preview) _decode_ahead();
}

void Loupe::_decode_around_view() {
  const auto preview = held(_shown);
  if (!preview || !preview->jpeg) return;
  _decoder->decode({PAN_JOB + _shown.string(), preview->jpeg, preview->orientation, _view->region_needed()});
}

void Loupe::_decode_ahead() {
  if (!_on || _ahead.empty() || !_view->has_picture()) return;
  const Target& next = _ahead.front();
  const auto preview = held(next.preview);
  if (!preview || !preview->jpeg) return;
  // Without its info the photo's focus point is not known yet: its region
  // is decoded once the info has come with it.
  if (!_info_of(next)) return;
  const QSize picture = preview->upright_size();
  const QPoint centre = opening_centre(picture, _view->viewport(), _focus_of(next), _same_place());
  const QRect region = region_around(centre, _view->viewport(), picture);
  if (_decoded_ahead && _decoded_ahead->photo == next.preview && _decoded_ahead->region == region) return;
  _decoded_ahead = Ahead{next.preview, region, preview->jpeg, {}};
  _decoder->decode({AHEAD_JOB, preview->jpeg, preview->orientation, region});
}

void Loupe::_on_pixels(const RegionDecoder::Job& job, QImage pixels) {
  if (pixels.isNull()) return;
  if (job.key == AHEAD_JOB) {
    if (_decoded_ahead && _decoded_ahead->jpeg == job.jpeg && _decoded_ahead->region == job.region &&
        _decoded_ahead->pixels.isNull())
      _decoded_ahead->pixels = std::move(pixels);
    return;
  }
  // Pixels beyond a pan: only for the picture still shown.
  if (job.key == PAN_JOB + _shown.string() && showing()) _view->set_pixels(job.region, std::move(pixels));
}

}  // namespace quenlix
