// Destruction order of the four buffers of a render.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/PlanarPixel.h"

namespace {

// Records its name in a shared log when destroyed.
class RecordingPlanes : public PlanarPixel {
 public:
  // The log must outlive the object, because the destructor appends to it.
  RecordingPlanes(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  ~RecordingPlanes() override { log_->push_back(name_); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Whichever members are filled, and in whatever order, destruction runs scratch, workB, workA,
// then srcPlanes. Empty members log nothing.
TEST(PlanarPixelCollection, DestroysFilledMembersScratchFirstSrcPlanesLast) {
  struct Case {
    bool src, a, b, scratch;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {true, true, true, true, {"scratch", "workB", "workA", "srcPlanes"}},
      {true, false, true, false, {"workB", "srcPlanes"}},
      {false, true, false, true, {"scratch", "workA"}},
      {true, false, false, false, {"srcPlanes"}},
      {false, false, false, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    {
      // The collection lives in this inner scope so that all its destructors have run before the
      // log is compared.
      PlanarPixelCollection collection;
      // Filled in the render's creation order, which differs from the destruction order.
      if (c.src) collection.srcPlanes = std::make_unique<RecordingPlanes>("srcPlanes", &log);
      if (c.b) collection.workB = std::make_unique<RecordingPlanes>("workB", &log);
      if (c.a) collection.workA = std::make_unique<RecordingPlanes>("workA", &log);
      if (c.scratch) collection.scratch = std::make_unique<RecordingPlanes>("scratch", &log);
    }
    EXPECT_EQ(log, c.order);
  }
}

TEST(PlanarPixelCollection, ReplacingAMemberDestroysTheOldBuffer) {
  std::vector<std::string> log;
  PlanarPixelCollection collection;
  collection.workA = std::make_unique<RecordingPlanes>("first", &log);
  // Reassignment destroys "first" at once. "second" is destroyed only when the collection goes out
  // of scope, after the check.
  collection.workA = std::make_unique<RecordingPlanes>("second", &log);
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST(PlanarPixelDescriptor, IndexSkipsTheMargins) {
  struct Case {
    uint32_t width, border, rowBorder;
    int x, y;
    size_t index;
  };
  // Each expected value is (y + rowBorder) * width + x + border. For example, width 10, border 2,
  // rowBorder 2 at (3, 1) gives 3 * 10 + 5 = 35; with rowBorder 0 it gives 1 * 10 + 5 = 15.
  const Case cases[] = {{5, 0, 0, 0, 0, 0},          {5, 0, 0, 4, 2, 14},        {97, 48, 48, 0, 0, 48 * 97 + 48},
                        {10, 2, 2, 3, 1, 3 * 10 + 5}, {97, 48, 0, 0, 0, 48},      {10, 2, 0, 3, 1, 10 + 5},
                        {6, 0, 3, 1, 2, 5 * 6 + 1}};
  for (const Case& c : cases) {
    PlanarPixel p;
    p.width = c.width;
    p.border = c.border;
    p.rowBorder = c.rowBorder;
    EXPECT_EQ(p.index(c.x, c.y), c.index)
        << c.width << " " << c.border << "/" << c.rowBorder << " (" << c.x << ", " << c.y << ")";
  }
}

}  // namespace
