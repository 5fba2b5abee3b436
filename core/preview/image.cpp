#include "core/preview/image.h"

#include "core/base/file_io.h"
#include "core/preview/resample.h"

#include <QTransform>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace quenlix {

namespace {

// QImage::Format_RGB32 keeps each pixel as one native 0xffRRGGBB word, so its
// byte order in memory depends on the machine.
constexpr int RGB32_PIXEL_FORMAT = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB;

// Chroma lists the TurboJPEG sampling codes 0 to 5 in their order.
Chroma chroma_of(int subsamp) {
  return subsamp >= TJSAMP_444 && subsamp <= TJSAMP_411 ? static_cast<Chroma>(subsamp) : Chroma::other;
}

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// What a TurboJPEG compress call returned (`rc`) as the JPEG's bytes, empty
// when it failed; the buffer it allocated is freed either way.
std::string take_encoded(int rc, unsigned char* out, unsigned long out_size) {
  std::string bytes;
  if (rc == 0) bytes.assign(reinterpret_cast<const char*>(out), out_size);
  tjFree(out);
  return bytes;
}

// ---- EXIF orientation --------------------------------------------------------

constexpr int ORIENTATION_TAG = 274;
constexpr int TIFF_SHORT = 3;

// Bounds-checked reads of a TIFF block in either byte order.
class TiffReader {
 public:
  TiffReader(Bytes block, bool big_endian) : _block(block), _big_endian(big_endian) {}

  std::optional<unsigned> u16(std::size_t at) const {
    if (at + 2 > _block.size()) return std::nullopt;
    const unsigned a = _block[at], b = _block[at + 1];
    return _big_endian ? (a << 8 | b) : (b << 8 | a);
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    const auto hi = u16(_big_endian ? at : at + 2);
    const auto lo = u16(_big_endian ? at + 2 : at);
    if (!hi || !lo) return std::nullopt;
    return *hi << 16 | *lo;
  }

 private:
  Bytes _block;
  bool _big_endian;
};

// The orientation in IFD0 of a TIFF block ("II" or "MM" header).
std::optional<int> orientation_in_tiff(Bytes tiff) {
  if (tiff.size() < 8) return std::nullopt;
  bool big_endian;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    big_endian = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    big_endian = true;
  else
    return std::nullopt;
  const TiffReader r(tiff, big_endian);
  if (r.u16(2) != 42u) return std::nullopt;
  const auto ifd0 = r.u32(4);
  if (!ifd0) return std::nullopt;
  const auto count = r.u16(*ifd0);
  if (!count) return std::nullopt;
  for (unsigned i = 0; i < *count; ++i) {
    const std::size_t entry = *ifd0 + 2 + std::size_t{i} * 12;
    const auto tag = r.u16(entry);
    if (!tag) return std::nullopt;  // the directory runs past the block
    if (*tag != ORIENTATION_TAG) continue;
    if (r.u16(entry + 2) != unsigned{TIFF_SHORT} || r.u32(entry + 4).value_or(0) < 1) return std::nullopt;
    const auto value = r.u16(entry + 8);
    if (!value || *value < 1 || *value > 8) return std::nullopt;
    return static_cast<int>(*value);
  }
  return std::nullopt;
}

// Walks the marker segments before the image data and returns the first
// APP1 block that carries Exif, without its "Exif\0\0" header.
std::optional<Bytes> exif_tiff_block(Bytes jpeg) {
  static constexpr unsigned char EXIF_HEADER[] = {'E', 'x', 'i', 'f', 0, 0};
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    const unsigned char marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data or end: no Exif before it
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return std::nullopt;
    const Bytes payload = jpeg.subspan(at + 4, length - 2);
    if (marker == 0xE1 && payload.size() >= sizeof EXIF_HEADER &&
        std::equal(std::begin(EXIF_HEADER), std::end(EXIF_HEADER), payload.begin()))
      return payload.subspan(sizeof EXIF_HEADER);
    at += 2 + length;
  }
  return std::nullopt;
}

// ---- YCbCr planes ---------------------------------------------------------------

struct JpegInfo {
  int width, height, subsamp, colorspace;
};

std::optional<JpegInfo> read_info(tjhandle tj, Bytes data) {
  JpegInfo info{};
  if (data.empty() || tjDecompressHeader3(tj, data.data(), static_cast<unsigned long>(data.size()), &info.width,
                                          &info.height, &info.subsamp, &info.colorspace) != 0 ||
      info.width <= 0 || info.height <= 0)
    return std::nullopt;
  return info;
}

int turn_of(int orientation) {
  for (const auto& turn : ORIENTATION_TURNS)
    if (turn.orientation == orientation) return turn.degrees_clockwise;
  return 0;
}

// The size an image takes to fit within box, keeping its proportions, each
// side at least one pixel; its own size when it fits already.
QSize fitted_size(QSize image, QSize box) {
  const int w = image.width(), h = image.height();
  if (w <= box.width() && h <= box.height()) return image;
  const double factor = std::min(double(box.width()) / w, double(box.height()) / h);
  return {std::clamp(static_cast<int>(std::lround(w * factor)), 1, box.width()),
          std::clamp(static_cast<int>(std::lround(h * factor)), 1, box.height())};
}

// A picture as Y (and Cb, Cr) planes, in memory owned elsewhere.
struct Planes {
  QSize size;
  int subsamp = TJSAMP_444;
  int count = 0;
  std::array<SamplePlane, 3> plane{};

  // Sets the geometry of a picture of `size`; the bytes its planes need.
  std::size_t lay_out(QSize picture, int subsampling) {
    size = picture;
    subsamp = subsampling;
    count = subsamp == TJSAMP_GRAY ? 1 : 3;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
      const int w = tjPlaneWidth(i, size.width(), subsamp), h = tjPlaneHeight(i, size.height(), subsamp);
      plane[static_cast<std::size_t>(i)] = {nullptr, w, h, static_cast<std::size_t>(w)};
      total += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    }
    return total;
  }
  void place_at(unsigned char* base) {
    for (int i = 0; i < count; ++i) {
      SamplePlane& p = plane[static_cast<std::size_t>(i)];
      p.data = base;
      base += p.stride * static_cast<std::size_t>(p.height);
    }
  }
  std::array<unsigned char*, 3> pointers() const { return {plane[0].data, plane[1].data, plane[2].data}; }
};

// A quarter turn swaps the sides, so a horizontally subsampled picture
// becomes a vertically subsampled one and the other way round.
std::optional<int> turned_subsamp(int subsamp) {
  switch (subsamp) {
    case TJSAMP_422: return TJSAMP_440;
    case TJSAMP_440: return TJSAMP_422;
    case TJSAMP_444:
    case TJSAMP_420:
    case TJSAMP_GRAY: return subsamp;
    default: return std::nullopt;
  }
}

bool has_planes(const JpegInfo& info) {
  return (info.colorspace == TJCS_YCbCr || info.colorspace == TJCS_GRAY) && info.subsamp >= 0;
}

// Decodes at the reduction that covers box and shrinks each plane to fit
// box, in scratch slots 0 and 1; nullopt when the decoder refuses.
std::optional<Planes> planes_to_fit(tjhandle tj, Bytes data, const JpegInfo& info, QSize box, ImageScratch& scratch) {
  const tjscalingfactor factor{1, reduction_for_box(info.width, info.height, box)};
  Planes decoded, fitted;
  const QSize decoded_size(TJSCALED(info.width, factor), TJSCALED(info.height, factor));
  decoded.place_at(scratch.take(0, decoded.lay_out(decoded_size, info.subsamp)));
  auto pointers = decoded.pointers();
  if (tjDecompressToYUVPlanes(tj, data.data(), static_cast<unsigned long>(data.size()), pointers.data(),
                              decoded_size.width(), nullptr, decoded_size.height(), 0) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING)
    return std::nullopt;
  // Fitted from the stored size, so every reduction gives the same result size.
  const QSize fit = fitted_size({info.width, info.height}, box);
  if (fit == decoded_size) return decoded;
  fitted.place_at(scratch.take(1, fitted.lay_out(fit, info.subsamp)));
  for (std::size_t i = 0; i < static_cast<std::size_t>(fitted.count); ++i)
    area_average(decoded.plane[i], fitted.plane[i], 1);
  return fitted;
}

// Fits the picture into box on its planes, turns them, and encodes them.
std::string encode_planes_fitted(tjhandle tj, Bytes data, const JpegInfo& info, QSize box, int degrees,
                                 int subsamp_after_turn, int quality, ImageScratch& memory) {
  const bool quarter = degrees == 90 || degrees == 270;
  const auto fitted = planes_to_fit(tj, data, info, box, memory);
  if (!fitted) return {};
  Planes result = *fitted;
  if (degrees) {
    result.place_at(memory.take(2, result.lay_out(quarter ? fitted->size.transposed() : fitted->size,
                                                  subsamp_after_turn)));
    for (std::size_t i = 0; i < static_cast<std::size_t>(result.count); ++i)
      turn_plane(fitted->plane[i], result.plane[i], degrees);
  }
  const TjHandle compressor(tjInitCompress());
  if (!compressor) return {};
  auto pointers = result.pointers();
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const int rc = tjCompressFromYUVPlanes(compressor.get(), const_cast<const unsigned char**>(pointers.data()),
                                         result.size.width(), nullptr, result.size.height(), result.subsamp, &out,
                                         &out_size, quality, 0);
  return take_encoded(rc, out, out_size);
}

}  // namespace

std::optional<JpegHeader> read_jpeg_header(Bytes data) {
  const TjHandle tj(tjInitDecompress());
  const auto info = tj ? read_info(tj.get(), data) : std::nullopt;
  if (!info) return std::nullopt;
  return JpegHeader{info->width, info->height, chroma_of(info->subsamp)};
}

std::optional<int> read_exif_orientation(Bytes data) {
  const auto tiff = exif_tiff_block(data);
  return tiff ? orientation_in_tiff(*tiff) : std::nullopt;
}

int reduction_for_box(int width, int height, QSize box) {
  if (width <= 0 || height <= 0 || box.isEmpty()) return 1;
  const QSize fit = fitted_size({width, height}, box);
  for (int s : {8, 4, 2}) {
    const tjscalingfactor factor{1, s};
    if (TJSCALED(width, factor) >= fit.width() && TJSCALED(height, factor) >= fit.height()) return s;
  }
  return 1;
}

QImage decode_jpeg(Bytes data, int reduction) {
  if (data.empty() || (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)) return {};
  const TjHandle tj(tjInitDecompress());
  const auto info = tj ? read_info(tj.get(), data) : std::nullopt;
  if (!info) return {};
  const auto size = static_cast<unsigned long>(data.size());
  const tjscalingfactor factor{1, reduction};
  QImage image(TJSCALED(info->width, factor), TJSCALED(info->height, factor), QImage::Format_RGB32);
  if (image.isNull()) return {};
  // A warning (a truncated or slightly damaged stream) still leaves a usable
  // picture, as it would in any viewer; only errors count as failure.
  if (tjDecompress2(tj.get(), data.data(), size, image.bits(), image.width(),
                    static_cast<int>(image.bytesPerLine()), image.height(), RGB32_PIXEL_FORMAT, 0) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING)
    return {};
  return image;
}

QImage apply_orientation(const QImage& image, int orientation) {
  const int degrees = turn_of(orientation);
  return degrees ? image.transformed(QTransform().rotate(degrees)) : image;
}

QImage shrink_to_fit(const QImage& image, QSize box) {
  if (image.isNull() || box.isEmpty()) return image;
  const QSize fit = fitted_size(image.size(), box);
  if (fit == image.size()) return image;
  const QImage src = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
  QImage dst(fit, QImage::Format_RGB32);
  if (src.isNull() || dst.isNull()) return {};
  area_average({const_cast<uchar*>(src.constBits()), src.width(), src.height(), static_cast<std::size_t>(src.bytesPerLine())},
               {dst.bits(), dst.width(), dst.height(), static_cast<std::size_t>(dst.bytesPerLine())}, 4);
  return dst;
}

QImage decode_to_fit(Bytes data, QSize box) {
  const TjHandle tj(tjInitDecompress());
  const auto info = tj ? read_info(tj.get(), data) : std::nullopt;
  if (!info || box.isEmpty()) return {};
  if (!has_planes(*info))
    return shrink_to_fit(decode_jpeg(data, reduction_for_box(info->width, info->height, box)), box);
  try {
    ImageScratch scratch;
    const auto planes = planes_to_fit(tj.get(), data, *info, box, scratch);
    if (!planes) return {};
    QImage image(planes->size, QImage::Format_RGB32);
    auto pointers = planes->pointers();
    if (image.isNull() ||
        tjDecodeYUVPlanes(tj.get(), const_cast<const unsigned char**>(pointers.data()), nullptr, planes->subsamp,
                          image.bits(), image.width(), static_cast<int>(image.bytesPerLine()), image.height(),
                          RGB32_PIXEL_FORMAT, 0) != 0)
      return {};
    return image;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

QImage load_to_fit(const std::filesystem::path& file, QSize box) {
  const auto bytes = read_binary_file(file);
  return bytes ? decode_to_fit(bytes_of(*bytes), box) : QImage();
}

std::string encode_jpeg(const QImage& image, int quality, Chroma chroma) {
  if (image.isNull() || chroma == Chroma::other) return {};
  const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
  const TjHandle tj(tjInitCompress());
  if (!tj || rgb.isNull()) return {};
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const int rc = tjCompress2(tj.get(), rgb.constBits(), rgb.width(), static_cast<int>(rgb.bytesPerLine()),
                             rgb.height(), RGB32_PIXEL_FORMAT, &out, &out_size, static_cast<int>(chroma), quality, 0);
  return take_encoded(rc, out, out_size);
}

unsigned char* ImageScratch::take(int slot, std::size_t bytes) {
  Slot& s = _slots[static_cast<std::size_t>(slot)];
  if (s.size < bytes) {
    s.data.reset();  // the old block goes before the new one comes
    s.data.reset(new unsigned char[bytes]);
    s.size = bytes;
  }
  return s.data.get();
}

void ImageScratch::release() {
  for (Slot& s : _slots) s = Slot{};
}

std::string encode_fitted(Bytes data, QSize box, int orientation, int quality, ImageScratch* scratch) {
  const int degrees = turn_of(orientation);
  const bool quarter = degrees == 90 || degrees == 270;
  // Fitting the untouched picture into the box turned back is fitting the
  // turned picture into the box.
  const QSize box_before_turn = quarter ? box.transposed() : box;
  const TjHandle tj(tjInitDecompress());
  const auto info = tj ? read_info(tj.get(), data) : std::nullopt;
  if (!info || box.isEmpty()) return {};
  const auto subsamp_after_turn = quarter ? turned_subsamp(info->subsamp) : std::optional<int>(info->subsamp);
  if (!has_planes(*info) || !subsamp_after_turn) {
    const int reduction = reduction_for_box(info->width, info->height, box_before_turn);
    return encode_jpeg(apply_orientation(shrink_to_fit(decode_jpeg(data, reduction), box_before_turn), orientation),
                       quality);
  }
  try {
    ImageScratch own;
    return encode_planes_fitted(tj.get(), data, *info, box_before_turn, degrees, *subsamp_after_turn, quality,
                                scratch ? *scratch : own);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace quenlix
