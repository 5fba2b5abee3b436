#include "core/preview/region_decode.h"

#include <QTransform>
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>
#include <new>

namespace quenlix {

namespace {

// QImage::Format_RGB32 keeps each pixel as one native 0xffRRGGBB word.
constexpr J_COLOR_SPACE RGB32_COLOR_SPACE = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// libjpeg reports errors through a callback that must not return; it jumps
// back to the decode step that was running. Corrupt-data warnings are
// noted, so a region that ran into them is refused rather than shown with
// the decoder's grey fill.
struct ErrorHandler {
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  bool damaged = false;
};

[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorHandler*>(cinfo->err)->jump, 1); }

void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* handler = reinterpret_cast<ErrorHandler*>(cinfo->err);
  switch (handler->mgr.msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
      handler->damaged = true;
      break;
    default:
      break;  // stray bytes before a marker and the like leave the pixels whole
  }
}

// A decompressor that is always destroyed, however the decode ends.
class Decompressor {
 public:
  Decompressor() {
    cinfo.err = jpeg_std_error(&handler.mgr);
    handler.mgr.error_exit = on_error;
    handler.mgr.emit_message = on_message;
  }
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  jpeg_decompress_struct cinfo{};
  ErrorHandler handler;
  bool created = false;
};

// The steps below hold no object with a destructor between their setjmp and
// any libjpeg call that may jump back to it: what they fill is made by the
// caller beforehand.

// Reads the header and starts the decode at 1/reduction, colour out as
// RGB32; false when the decoder refuses.
bool start(Decompressor& d, Bytes data, int reduction, Pixels pixels) {
  if (setjmp(d.handler.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = static_cast<unsigned>(reduction);
  d.cinfo.out_color_space = pixels == Pixels::grey ? JCS_GRAYSCALE : RGB32_COLOR_SPACE;
  jpeg_calc_output_dimensions(&d.cinfo);
  return true;
}

// Colour planes at half width are widened by blending each sample with
// its neighbours; at the edge of the decoded columns there is no
// neighbour. So the decoded columns reach this far beyond the region on
// each side, and the region's pixels come out as a whole decode has them.
constexpr int CROP_MARGIN = 16;

// Starts the decompressor and narrows it to the region's columns and a
// margin: the decoder widens them to whole blocks, so `first_column` says
// where the region begins within the rows it gives.
bool crop(Decompressor& d, QRect region, JDIMENSION& first_column, JDIMENSION& row_width) {
  if (setjmp(d.handler.jump)) return false;
  jpeg_start_decompress(&d.cinfo);
  const int left = std::max(0, region.x() - CROP_MARGIN);
  const int right = std::min(static_cast<int>(d.cinfo.output_width), region.x() + region.width() + CROP_MARGIN);
  JDIMENSION x = static_cast<JDIMENSION>(left);
  JDIMENSION width = static_cast<JDIMENSION>(right - left);
  jpeg_crop_scanline(&d.cinfo, &x, &width);
  first_column = static_cast<JDIMENSION>(region.x()) - x;
  row_width = d.cinfo.output_width;
  return true;
}

// Skips to the region's first row and copies its rows, through `row` (one
// cropped row), into `out`.
bool read_rows(Decompressor& d, QRect region, JDIMENSION first_column, unsigned char* row, QImage& out) {
  if (setjmp(d.handler.jump)) return false;
  const auto top = static_cast<JDIMENSION>(region.y());
  if (top > 0 && jpeg_skip_scanlines(&d.cinfo, top) != top) return false;
  const auto pixel = static_cast<std::size_t>(d.cinfo.output_components);
  const std::size_t bytes = static_cast<std::size_t>(region.width()) * pixel;
  for (int y = 0; y < region.height(); ++y) {
    JSAMPROW rows[] = {row};
    if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) return false;
    std::memcpy(out.scanLine(y), row + std::size_t{first_column} * pixel, bytes);
  }
  return !d.handler.damaged;
}

}  // namespace

QSize upright_size(QSize stored, int orientation) {
  return orientation == 6 || orientation == 8 ? stored.transposed() : stored;
}

QRect stored_rect(QRect upright, QSize stored, int orientation) {
  const int w = stored.width(), h = stored.height();
  switch (orientation) {
    case 3:
      return {w - upright.right() - 1, h - upright.bottom() - 1, upright.width(), upright.height()};
    // Turned a quarter clockwise, the stored picture's left column is the
    // upright top row.
    case 6:
      return {upright.y(), h - upright.right() - 1, upright.height(), upright.width()};
    case 8:
      return {w - upright.bottom() - 1, upright.x(), upright.height(), upright.width()};
    default:
      return upright;
  }
}

QImage decode_jpeg_region(Bytes data, QRect region, int reduction, Pixels pixels) {
  if (data.empty() || (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)) return {};
  try {
    Decompressor d;
    if (!start(d, data, reduction, pixels)) return {};
    region &= QRect(0, 0, static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height));
    if (region.isEmpty()) return {};
    JDIMENSION first_column = 0, row_width = 0;
    if (!crop(d, region, first_column, row_width)) return {};
    QImage out(region.size(), pixels == Pixels::grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    const auto row = std::make_unique<unsigned char[]>(std::size_t{row_width} * 4);
    if (out.isNull() || !read_rows(d, region, first_column, row.get(), out)) return {};
    return out;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

QImage decode_upright_region(Bytes data, int orientation, QRect region, int reduction, Pixels pixels) {
  const auto header = read_jpeg_header(data);
  if (!header) return {};
  const QSize stored((header->width + reduction - 1) / std::max(reduction, 1),
                     (header->height + reduction - 1) / std::max(reduction, 1));
  const QRect upright_whole(QPoint(0, 0), upright_size(stored, orientation));
  const QRect wanted = region & upright_whole;
  if (wanted.isEmpty()) return {};
  const QImage decoded = decode_jpeg_region(data, stored_rect(wanted, stored, orientation), reduction, pixels);
  return decoded.isNull() ? decoded : apply_orientation(decoded, orientation);
}

}  // namespace quenlix
