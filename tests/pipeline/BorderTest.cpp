// makeBorder and copyHBorder: clamp-to-edge margins on host planes.
#include <gtest/gtest.h>

#include <algorithm>

#include "VectorPlanes.h"

namespace {

// The image size without margins, and the margin width on every side.
struct Geometry {
  uint32_t imageWidth, imageHeight, border;
};

// A plane is the image plus a margin on each side; for example, {3, 2, 2} gives 7 x 6 planes.
VectorPlanes withImage(const Geometry& g, float seed = 0.0f) {
  return VectorPlanes(g.imageWidth + 2 * g.border, g.imageHeight + 2 * g.border, g.border, seed);
}

// The interior element nearest to (row, col).
float nearestInterior(const VectorPlanes& p, int c, size_t row, size_t col) {
  const size_t b = p.border;
  return p.at(c, std::clamp(row, b, p.height - b - 1), std::clamp(col, b, p.width - b - 1));
}

TEST(MakeBorder, EveryMarginElementTakesTheNearestInteriorPixel) {
  // The cases include margins much wider than the image, and images one pixel wide or one pixel
  // tall.
  const Geometry cases[] = {{1, 1, 48}, {3, 2, 2}, {1, 7, 3}, {6, 1, 1}, {5, 4, 4}, {16, 9, 5}};
  for (const Geometry& g : cases) {
    // An untouched copy is kept because makeBorder fills p in place.
    const VectorPlanes original = withImage(g);
    VectorPlanes p = withImage(g);
    makeBorder(p);
    for (int c = 0; c < 3; ++c)
      for (size_t r = 0; r < p.height; ++r)
        for (size_t col = 0; col < p.width; ++col)
          ASSERT_EQ(p.at(c, r, col), nearestInterior(original, c, r, col))
              << g.imageWidth << "x" << g.imageHeight << " border " << g.border << " plane " << c << " at (" << r
              << ", " << col << ")";
  }
}

TEST(MakeBorder, SinglePixelWithBorder48FillsAll97x97) {
  // Each direction is 1 + 2 * 48 = 97.
  VectorPlanes p = withImage({1, 1, 48});
  ASSERT_EQ(p.width, 97u);
  ASSERT_EQ(p.height, 97u);
  // index(0, 0) addresses the single interior pixel, so one value per plane must spread to all
  // 9409 elements.
  for (int c = 0; c < 3; ++c) p.storage[c][p.index(0, 0)] = 0.25f + float(c);
  makeBorder(p);
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(std::all_of(p.storage[c].begin(), p.storage[c].end(), [&](float v) { return v == 0.25f + float(c); }))
        << "plane " << c;
}

TEST(MakeBorder, CornersTakeTheInteriorCorners) {
  // This gives an 8 x 7 plane whose interior corners are (2, 2), (2, 5), (4, 2) and (4, 5).
  VectorPlanes p = withImage({4, 3, 2});
  makeBorder(p);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(p.at(c, 0, 0), p.at(c, 2, 2));
    EXPECT_EQ(p.at(c, p.height - 1, p.width - 1), p.at(c, p.height - 3, p.width - 3));
    EXPECT_EQ(p.at(c, 0, p.width - 1), p.at(c, 2, p.width - 3));
    EXPECT_EQ(p.at(c, p.height - 1, 0), p.at(c, p.height - 3, 2));
  }
}

// Geometries without a border or without an interior are left untouched
// (and must not be read or written outside the planes).
TEST(MakeBorder, NoBorderOrNoInteriorChangesNothing) {
  struct Case {
    uint32_t planeWidth, planeHeight, border;
  };
  // The cases cover border 0, no interior column (4 wide with border 2), no interior row, planes
  // made entirely of margin, and an empty plane.
  const Case cases[] = {{5, 4, 0}, {1, 1, 0}, {4, 9, 2}, {9, 4, 2}, {3, 3, 3}, {1, 1, 48}, {0, 0, 1}};
  for (const Case& k : cases) {
    const VectorPlanes original(k.planeWidth, k.planeHeight, k.border);
    VectorPlanes p(k.planeWidth, k.planeHeight, k.border);
    makeBorder(p);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(p.storage[c], original.storage[c]) << k.planeWidth << "x" << k.planeHeight << " border " << k.border;
  }
}

TEST(MakeBorder, BorderZeroNeverTouchesThePlanes) {
  // Device buffers carry no border and their planes are not host memory.
  PlanarPixel device;
  device.width = 8;
  device.height = 8;
  device.border = 0;
  for (auto& plane : device.planes) plane = reinterpret_cast<void*>(uintptr_t(0x10));
  makeBorder(device);
  copyHBorder(device, device);  // a dereference of the fake handles would crash
}

TEST(CopyHBorder, FillsSideMarginsOfInteriorRowsFromTheSource) {
  const Geometry cases[] = {{1, 1, 48}, {3, 2, 2}, {6, 5, 1}, {2, 7, 3}};
  for (const Geometry& g : cases) {
    const VectorPlanes src = withImage(g, 0.5f);
    // The large offset keeps destination values apart from source values, so a copied element
    // cannot equal the value it replaced.
    const VectorPlanes before = withImage(g, 7000000.0f);
    VectorPlanes dst = withImage(g, 7000000.0f);
    copyHBorder(dst, src);
    const size_t b = g.border, w = dst.width, h = dst.height;
    for (int c = 0; c < 3; ++c)
      for (size_t r = 0; r < h; ++r)
        for (size_t col = 0; col < w; ++col) {
          // With h = 6 and b = 2, only rows 2 and 3 are interior; margin rows must keep their old
          // values.
          const bool interiorRow = r >= b && r < h - b;
          float expected = before.at(c, r, col);
          if (interiorRow && col < b) expected = src.at(c, r, b);
          if (interiorRow && col >= w - b) expected = src.at(c, r, w - b - 1);
          ASSERT_EQ(dst.at(c, r, col), expected) << "border " << b << " plane " << c << " at (" << r << ", " << col << ")";
        }
  }
}

// Buffers of a render keep margins at the sides only: every row is an image
// row, and only its side margins are filled.
TEST(MakeBorder, WithoutRowMarginsFillsTheSidesOfEveryRow) {
  for (const Geometry& g : {Geometry{1, 1, 3}, Geometry{5, 4, 2}, Geometry{7, 1, 1}}) {
    // The planes are only as tall as the image, so with rowBorder 0 every row holds image pixels.
    VectorPlanes p(g.imageWidth + 2 * g.border, g.imageHeight, g.border);
    p.rowBorder = 0;
    const VectorPlanes original = p;
    makeBorder(p);
    const size_t b = g.border, w = p.width;
    for (int c = 0; c < 3; ++c)
      for (size_t r = 0; r < p.height; ++r)
        for (size_t col = 0; col < w; ++col) {
          // Columns clamp into [b, w - b - 1]; rows are taken as they are.
          const size_t from = std::clamp(col, b, w - b - 1);
          ASSERT_EQ(p.at(c, r, col), original.at(c, r, from))
              << g.imageWidth << "x" << g.imageHeight << " plane " << c << " at (" << r << ", " << col << ")";
        }
  }
}

TEST(CopyHBorder, UnusableGeometriesChangeNothing) {
  struct Case {
    const char* what;
    VectorPlanes dst, src;
  };
  // The cases cover border 0, no interior row, no interior column, a source of a different size,
  // and a source with a different border. In each case dst must stay as it was.
  Case cases[] = {
      {"border 0", VectorPlanes(5, 4, 0), VectorPlanes(5, 4, 0, 1.0f)},
      {"no interior row", VectorPlanes(9, 4, 2), VectorPlanes(9, 4, 2, 1.0f)},
      {"no interior column", VectorPlanes(4, 9, 2), VectorPlanes(4, 9, 2, 1.0f)},
      {"smaller source", VectorPlanes(8, 8, 2), VectorPlanes(6, 6, 2, 1.0f)},
      {"other border", VectorPlanes(8, 8, 2), VectorPlanes(8, 8, 1, 1.0f)},
  };
  for (Case& k : cases) {
    // A copy is taken before the call because copyHBorder writes dst in place.
    const VectorPlanes original = k.dst;
    copyHBorder(k.dst, k.src);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(k.dst.storage[c], original.storage[c]) << k.what;
  }
}

}  // namespace
