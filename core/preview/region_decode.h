#pragma once
// One region of a JPEG, decoded without the rest: the decoder skips the rows
// above the region and crops the columns beside it (libjpeg's
// jpeg_skip_scanlines and jpeg_crop_scanline), so a loupe window of a
// 24-megapixel preview costs a fraction of the whole picture's decode.

#include "core/preview/image.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace quenlix {

// The size of a `stored` picture once turned upright by `orientation`
// (ORIENTATION_TURNS): the sides swap for a quarter turn.
QSize upright_size(QSize stored, int orientation);

// Where the `upright` rectangle of the turned picture lies in the stored
// one, both in pixels of the same scale; `stored` is the stored size.
QRect stored_rect(QRect upright, QSize stored, int orientation);

// What a region decode gives: colour pixels (Format_RGB32), or the
// brightness alone (Format_Grayscale8, the JPEG's own Y plane, cheaper).
enum class Pixels { colour, grey };

// The pixels of `region` of the picture decoded at 1/reduction (1, 2, 4 or
// 8), in the stored picture's coordinates at that scale and clipped to it;
// the same pixels a whole decode at that scale gives there.
// Null when the data is not a JPEG the decoder takes, the region misses the
// picture, or the region's rows run into damaged or missing data (a
// truncated file): a damaged region is never shown as if it were the photo.
QImage decode_jpeg_region(Bytes data, QRect region, int reduction = 1, Pixels pixels = Pixels::colour);

// As decode_jpeg_region, with `region` in the upright picture (the stored
// one turned by `orientation`); the pixels come turned upright.
QImage decode_upright_region(Bytes data, int orientation, QRect region, int reduction = 1,
                             Pixels pixels = Pixels::colour);

}  // namespace quenlix
