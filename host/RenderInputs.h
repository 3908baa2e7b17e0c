// The input frames of one render: the request's source and the frames the
// supply gives (each read once and kept while the render lasts), laid out
// for the effect over each clip's region of interest in the clip's format.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "EffectObjects.h"
#include "Instance.h"

namespace emulsa::host {

// Times are the same when equal, or both not a number (a render at such a
// time still hands the effect its frame).
bool sameTime(double a, double b);

// Rectangles in pixels.
bool isEmptyRect(const OfxRectI& r);
OfxRectI intersectRects(const OfxRectI& a, const OfxRectI& b);  // {0,0,0,0} when they do not meet
OfxRectI uniteRects(const OfxRectI& a, const OfxRectI& b);
// A rectangle in canonical coordinates (render scale 1, square pixels) as
// the pixels it touches; sides at the infinite flags (or beyond 2^30, or not
// numbers) take those of `limits`.
OfxRectI pixelsOf(const double rect[4], const OfxRectI& limits);

class RenderInputs final : public RenderFrames {
 public:
  // source: the request's frame of rq.sourceClip at rq.time (may be null).
  // onDevice: the render hands device copies, which only the laid-out
  // source has; other frames are refused.
  RenderInputs(const RenderRequest& rq, const RgbaImage* source, bool onDevice);

  // The whole frame of an input clip at a time; null when the clip is not
  // connected or has no frame then.
  std::shared_ptr<const RgbaImage> image(Clip& clip, double time);
  void setRegionOfInterest(const std::string& clip, const OfxRectI& roi) { roi_[clip] = roi; }
  // What of a frame with these bounds the effect is handed: its region of
  // interest (the whole frame when it gave none), clamped to the frame.
  OfxRectI handedOut(const std::string& clip, const OfxRectI& frameBounds) const;
  void setOutputRegion(const OfxRectI& r) { output_ = r; }

  const ClipFrame* frame(Clip& clip, double time) override;
  OfxRectI regionOfDefinition(Clip& clip, double time) override;

  // The first exception of the supply, and the host's reason for refusing
  // a frame; either fails the render.
  std::exception_ptr supplyError() const;
  std::string refusal() const;

 private:
  std::shared_ptr<const RgbaImage> imageLocked(Clip& clip, double time);

  const RenderRequest& rq_;
  const RgbaImage* source_;
  bool onDevice_;
  OfxRectI output_{0, 0, 0, 0};
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, double>, std::shared_ptr<const RgbaImage>> images_;
  std::map<std::pair<std::string, double>, std::unique_ptr<ClipFrame>> frames_;
  std::map<std::string, OfxRectI> roi_;
  std::exception_ptr supplyError_;
  std::string refusal_;
};

// The rows of `r` (inside the image's bounds) as float RGBA.
std::vector<float> cropPixels(const RgbaImage& image, const OfxRectI& r);

}  // namespace emulsa::host
