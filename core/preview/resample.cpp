#include "core/preview/resample.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quenlix {

namespace {

// Source samples on a cell boundary are split by the fraction that falls on
// each side. Rows are averaged down first (a contiguous multiply-add the
// compiler vectorises), then each finished row is averaged across, so only
// two accumulator rows are ever held.

constexpr int WEIGHT_BITS = 14;   // a cell's weights add up to 1 << WEIGHT_BITS
constexpr int ROW_DROP_BITS = 6;  // row sums keep 8 fractional bits for the pass across
constexpr int FINAL_SHIFT = 2 * WEIGHT_BITS - ROW_DROP_BITS;

// Where one source sample goes along one axis: into cell `cell` with weight
// `here`, and into cell + 1 with weight `next` when it straddles the boundary.
struct Tap {
  int cell;
  std::uint32_t here;
  std::uint32_t next;
};

// Exact integer geometry: in units of 1/(src·dst), source sample s spans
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
    t.here = static_cast<std::uint32_t>(running(std::min(end, boundary) - cell_start) - running(begin - cell_start));
    t.next = end > boundary ? running(end - boundary) : 0;
  }
  return taps;
}

// Averages one accumulated row across into `out`.
template <int C>
void emit_row(const std::vector<std::uint32_t>& down, const std::vector<Tap>& taps, std::vector<std::uint32_t>& across,
              unsigned char* out) {
  std::fill(across.begin(), across.end(), 0u);
  const std::uint32_t* row = down.data();
  std::uint32_t* acc = across.data();
  for (const Tap& t : taps) {
    std::uint32_t* cell = acc + static_cast<std::size_t>(t.cell) * C;
    for (int c = 0; c < C; ++c) {
      const std::uint32_t v = row[c] >> ROW_DROP_BITS;
      cell[c] += v * t.here;
      if (t.next) cell[C + c] += v * t.next;
    }
    row += C;
  }
  constexpr std::uint32_t half = 1u << (FINAL_SHIFT - 1);
  for (std::size_t i = 0; i < across.size(); ++i)
    out[i] = static_cast<unsigned char>(std::min<std::uint32_t>((across[i] + half) >> FINAL_SHIFT, 255));
}

template <int C>
void area_average_with(const SamplePlane& src, const SamplePlane& dst) {
  const auto across_taps = axis_taps(src.width, dst.width);
  const auto down_taps = axis_taps(src.height, dst.height);
  const std::size_t row_len = static_cast<std::size_t>(src.width) * C;
  std::vector<std::uint32_t> current(row_len, 0u), next(row_len, 0u),
      across(static_cast<std::size_t>(dst.width) * C);
  int out_row = 0;
  for (int y = 0; y < src.height; ++y) {
    const Tap& t = down_taps[static_cast<std::size_t>(y)];
    const unsigned char* line = src.data + static_cast<std::size_t>(y) * src.stride;
    std::uint32_t* cur = current.data();
    for (std::size_t i = 0; i < row_len; ++i) cur[i] += line[i] * t.here;
    if (t.next) {
      std::uint32_t* nxt = next.data();
      for (std::size_t i = 0; i < row_len; ++i) nxt[i] += line[i] * t.next;
    }
    const bool cell_done = y + 1 == src.height || down_taps[static_cast<std::size_t>(y + 1)].cell != t.cell;
    if (cell_done && out_row < dst.height) {
      emit_row<C>(current, across_taps, across, dst.data + static_cast<std::size_t>(out_row++) * dst.stride);
      current.swap(next);
      std::fill(next.begin(), next.end(), 0u);
    }
  }
}

}  // namespace

void area_average(const SamplePlane& src, const SamplePlane& dst, int channels) {
  if (channels == 4)
    area_average_with<4>(src, dst);
  else
    area_average_with<1>(src, dst);
}

void turn_plane(const SamplePlane& src, const SamplePlane& dst, int degrees_clockwise) {
  const int w = src.width, h = src.height;
  // Blocks keep both the rows read and the columns written in cache.
  constexpr int BLOCK = 64;
  for (int by = 0; by < h; by += BLOCK)
    for (int bx = 0; bx < w; bx += BLOCK)
      for (int y = by; y < std::min(by + BLOCK, h); ++y) {
        const unsigned char* line = src.data + static_cast<std::size_t>(y) * src.stride;
        for (int x = bx; x < std::min(bx + BLOCK, w); ++x) {
          int tx, ty;
          switch (degrees_clockwise) {
            case 90: tx = h - 1 - y, ty = x; break;
            case 270: tx = y, ty = w - 1 - x; break;
            default: tx = w - 1 - x, ty = h - 1 - y; break;  // 180
          }
          dst.data[static_cast<std::size_t>(ty) * dst.stride + static_cast<std::size_t>(tx)] = line[x];
        }
      }
}

}  // namespace quenlix
