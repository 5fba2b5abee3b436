#include "core/image.h"

#include <QTransform>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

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

// ---- area-average shrinking ---------------------------------------------------
//
// Each output pixel is the average of the source area it covers, source
// pixels on a cell boundary being split by the fraction that falls on each
// side. Rows are averaged first (a contiguous multiply-add the compiler
// vectorises), then each finished row is averaged across, so only two
// accumulator rows are ever held.

constexpr int WEIGHT_BITS = 14;  // a cell's weights add up to 1 << WEIGHT_BITS
constexpr int ROW_DROP_BITS = 6; // row sums are cut to 8 fractional bits before the horizontal pass

// Where one source pixel goes along one axis: into cell `cell` with weight
// `here`, and into cell + 1 with weight `next` when it straddles the boundary.
struct Tap {
  int cell;
  std::uint32_t here;
  std::uint32_t next;
};

// Exact integer geometry: in units of 1/(src·dst), source pixel s spans
// [s·dst, (s+1)·dst) and output cell c spans [c·src, (c+1)·src). Weights are
// differences of one rounded running sum per cell, so each cell's weights add
// up to exactly 1 << WEIGHT_BITS and no cell comes out brighter or darker.
std::vector<Tap> axis_taps(int src, int dst) {
  std::vector<Tap> taps(static_cast<std::size_t>(src));
  const auto running = [src](std::int64_t offset_in_cell) {
    return static_cast<std::uint32_t>((offset_in_cell * (1 << WEIGHT_BITS) + src / 2) / src);
  };
  for (int s = 0; s < src; ++s) {
    const std::int64_t begin = std::int64_t{s} * dst, end = begin + dst;
    const int cell = static_cast<int>(begin / src);
    const std::int64_t cell_start = std::int64_t{cell} * src, boundary = cell_start + src;
    Tap& t = taps[static_cast<std::size_t>(s)];
    t.cell = cell;
    t.here = running(std::min(end, boundary) - cell_start) - running(begin - cell_start);
    t.next = end > boundary ? running(end - boundary) : 0;
  }
  return taps;
}

// Averages one accumulated row across into `out` (RGB32 pixels).
void emit_row(const std::vector<std::uint32_t>& rows, const std::vector<Tap>& taps, std::vector<std::uint32_t>& across,
              QRgb* out, int out_width) {
  std::fill(across.begin(), across.end(), 0u);
  for (std::size_t s = 0; s < taps.size(); ++s) {
    const Tap& t = taps[s];
    for (std::size_t c = 0; c < 4; ++c) {
      const std::uint32_t v = rows[s * 4 + c] >> ROW_DROP_BITS;
      across[static_cast<std::size_t>(t.cell) * 4 + c] += v * t.here;
      if (t.next) across[static_cast<std::size_t>(t.cell + 1) * 4 + c] += v * t.next;
    }
  }
  constexpr int shift = 2 * WEIGHT_BITS - ROW_DROP_BITS;
  constexpr std::uint32_t half = 1u << (shift - 1);
  for (int x = 0; x < out_width; ++x) {
    const std::uint32_t* a = &across[static_cast<std::size_t>(x) * 4];
    const auto channel = [](std::uint32_t sum) { return std::min<std::uint32_t>((sum + half) >> shift, 255); };
    // The four lanes stay in memory order, so this holds on either byte
    // order; the alpha lane is then forced opaque.
    std::uint32_t pixel;
    unsigned char bytes[4] = {static_cast<unsigned char>(channel(a[0])), static_cast<unsigned char>(channel(a[1])),
                              static_cast<unsigned char>(channel(a[2])), static_cast<unsigned char>(channel(a[3]))};
    std::memcpy(&pixel, bytes, 4);
    out[x] = pixel | qRgba(0, 0, 0, 255);
  }
}

// Shrinks an RGB32 image to exactly width × height (both no larger).
QImage area_average(const QImage& src, int width, int height) {
  QImage dst(width, height, QImage::Format_RGB32);
  if (dst.isNull()) return {};
  const int sw = src.width(), sh = src.height();
  const auto across_taps = axis_taps(sw, width);
  const auto down_taps = axis_taps(sh, height);
  const std::size_t row_len = static_cast<std::size_t>(sw) * 4;
  std::vector<std::uint32_t> current(row_len, 0u), next(row_len, 0u), across(static_cast<std::size_t>(width) * 4);
  int out_row = 0;
  for (int y = 0; y < sh; ++y) {
    const Tap& t = down_taps[static_cast<std::size_t>(y)];
    const unsigned char* line = src.constScanLine(y);
    for (std::size_t i = 0; i < row_len; ++i) current[i] += line[i] * t.here;
    if (t.next)
      for (std::size_t i = 0; i < row_len; ++i) next[i] += line[i] * t.next;
    const bool cell_done = y + 1 == sh || down_taps[static_cast<std::size_t>(y + 1)].cell != t.cell;
    if (cell_done && out_row < height) {
      emit_row(current, across_taps, across, reinterpret_cast<QRgb*>(dst.scanLine(out_row++)), width);
      current.swap(next);
      std::fill(next.begin(), next.end(), 0u);
    }
  }
  return dst;
}

}  // namespace

std::optional<std::string> read_binary_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        data.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0) {
        bytes = std::move(data);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return bytes;
}

std::optional<JpegHeader> read_jpeg_header(Bytes data) {
  if (data.empty()) return std::nullopt;
  const TjHandle tj(tjInitDecompress());
  if (!tj) return std::nullopt;
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), data.data(), static_cast<unsigned long>(data.size()), &width, &height, &subsamp,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0)
    return std::nullopt;
  return JpegHeader{width, height};
}

std::optional<int> read_exif_orientation(Bytes data) {
  const auto tiff = exif_tiff_block(data);
  return tiff ? orientation_in_tiff(*tiff) : std::nullopt;
}

int reduction_for_box(int width, int height, QSize box) {
  for (int s : {8, 4, 2}) {
    if (std::int64_t{width} >= std::int64_t{box.width()} * s && std::int64_t{height} >= std::int64_t{box.height()} * s)
      return s;
  }
  return 1;
}

QImage decode_jpeg(Bytes data, int reduction) {
  if (data.empty() || (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)) return {};
  const TjHandle tj(tjInitDecompress());
  if (!tj) return {};
  const auto size = static_cast<unsigned long>(data.size());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), data.data(), size, &width, &height, &subsamp, &colorspace) != 0) return {};
  const tjscalingfactor factor{1, reduction};
  QImage image(TJSCALED(width, factor), TJSCALED(height, factor), QImage::Format_RGB32);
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
  for (const auto& turn : ORIENTATION_TURNS)
    if (turn.orientation == orientation) return image.transformed(QTransform().rotate(turn.degrees_clockwise));
  return image;
}

QImage shrink_to_fit(const QImage& image, QSize box) {
  const int w = image.width(), h = image.height();
  if (image.isNull() || box.isEmpty() || (w <= box.width() && h <= box.height())) return image;
  const double factor = std::min(double(box.width()) / w, double(box.height()) / h);
  const int tw = std::clamp(static_cast<int>(std::lround(w * factor)), 1, box.width());
  const int th = std::clamp(static_cast<int>(std::lround(h * factor)), 1, box.height());
  return area_average(image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32), tw, th);
}

QImage decode_to_fit(Bytes data, QSize box) {
  const auto header = read_jpeg_header(data);
  if (!header) return {};
  return shrink_to_fit(decode_jpeg(data, reduction_for_box(header->width, header->height, box)), box);
}

QImage load_to_fit(const std::filesystem::path& file, QSize box) {
  const auto bytes = read_binary_file(file);
  return bytes ? decode_to_fit(bytes_of(*bytes), box) : QImage();
}

std::string encode_jpeg(const QImage& image, int quality) {
  if (image.isNull()) return {};
  const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
  const TjHandle tj(tjInitCompress());
  if (!tj || rgb.isNull()) return {};
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const int rc = tjCompress2(tj.get(), rgb.constBits(), rgb.width(), static_cast<int>(rgb.bytesPerLine()),
                             rgb.height(), RGB32_PIXEL_FORMAT, &out, &out_size, TJSAMP_420, quality, 0);
  std::string bytes;
  if (rc == 0) bytes.assign(reinterpret_cast<const char*>(out), out_size);
  tjFree(out);
  return bytes;
}

}  // namespace quenlix
