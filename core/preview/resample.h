#pragma once
// Pixel work on 8-bit sample planes: area-average shrinking and quarter
// turns. A plane holds `channels` interleaved samples per pixel (1 for a
// Y, Cb or Cr plane, 4 for an RGB32 image).

#include <cstddef>

namespace quenlix {

struct SamplePlane {
  unsigned char* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
};

// Shrinks src into dst, which is no larger on either side: each output
// sample is the exact average of the source area it covers.
void area_average(const SamplePlane& src, const SamplePlane& dst, int channels);

// Turns a one-channel plane by 90, 180 or 270 degrees clockwise into dst,
// whose sides are src's (swapped for 90 and 270).
void turn_plane(const SamplePlane& src, const SamplePlane& dst, int degrees_clockwise);

}  // namespace quenlix
