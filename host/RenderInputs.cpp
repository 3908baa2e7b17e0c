/*
 * Serves input frames to a running effect. The request's own source image is borrowed at the
 * render time, and other frames come from the request's supply, cached per clip name and time in
 * images_. frame() turns an image into a ClipFrame cropped to the clip's region of interest and
 * packed in the clip's pixel format. frames_ caches each ClipFrame and owns it for this object's
 * lifetime. One mutex guards both caches and the recorded supply error and refusal; image() and
 * frame() take it and share imageLocked.
 */
#include "RenderInputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "PixelFormats.h"
#include "SuiteParts.h"

namespace emulsa::host {

// A rectangle with no area counts as empty, inverted ones included.
bool isEmptyRect(const OfxRectI& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }

// NaN never compares equal to itself, so two NaN times are treated here as the same time.
bool sameTime(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

OfxRectI intersectRects(const OfxRectI& a, const OfxRectI& b) {
  const OfxRectI r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
  // Every empty result is returned as all zeros.
  return isEmptyRect(r) ? OfxRectI{0, 0, 0, 0} : r;
}

OfxRectI uniteRects(const OfxRectI& a, const OfxRectI& b) {
  // Empty operands are skipped, so uniting with {0, 0, 0, 0} does not stretch the result to the
  // origin.
  if (isEmptyRect(a)) return b;
  if (isEmptyRect(b)) return a;
  return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

OfxRectI pixelsOf(const double rect[4], const OfxRectI& limits) {
  constexpr double kFar = double(1 << 30);
  // Low sides are floored and high sides ceiled, so the pixels cover the whole rectangle. {0.5,
  // -1.2, 10.1, inf} with limits {0, 0, 1920, 1080} gives {0, -2, 11, 1080}. Non-finite values and
  // magnitudes of 2^30 or more take the limit's side.
  const auto side = [](double v, int fallback, bool low) {
    if (!std::isfinite(v) || std::fabs(v) >= kFar) return fallback;
    return int(low ? std::floor(v) : std::ceil(v));
  };
  return {side(rect[0], limits.x1, true), side(rect[1], limits.y1, true), side(rect[2], limits.x2, false),
          side(rect[3], limits.y2, false)};
}

// r must lie within image.bounds. Each row is read at the image's full-width stride and copied
// into a packed buffer of r's width.
std::vector<float> cropPixels(const RgbaImage& image, const OfxRectI& r) {
  const size_t width = size_t(r.x2 - r.x1);
  std::vector<float> out(width * size_t(r.y2 - r.y1) * 4);
  for (int y = r.y1; y < r.y2; ++y) {
    const float* row = image.pixels.data() + (size_t(y - image.bounds.y1) * size_t(image.width()) +
                                              size_t(r.x1 - image.bounds.x1)) * 4;
    std::memcpy(out.data() + size_t(y - r.y1) * width * 4, row, width * 4 * sizeof(float));
  }
  return out;
}

RenderInputs::RenderInputs(const RenderRequest& rq, const RgbaImage* source, bool onDevice)
    : rq_(rq), source_(source), onDevice_(onDevice) {}

std::shared_ptr<const RgbaImage> RenderInputs::image(Clip& clip, double time) {
  std::lock_guard lock(mutex_);
  return imageLocked(clip, time);
}

std::shared_ptr<const RgbaImage> RenderInputs::imageLocked(Clip& clip, double time) {
  if (clip.isOutput() || !clip.connected()) return nullptr;
  // The request's own frame is borrowed, not owned.
  if (source_ && clip.name == rq_.sourceClip && sameTime(time, rq_.time))
    return {std::shared_ptr<const RgbaImage>(), source_};
  if (std::isnan(time)) return nullptr;  // no other frame is at no time
  const auto key = std::make_pair(clip.name, time);
  // Null results are cached too, so a frame the supply lacked or failed on is asked for only once
  // per clip and time. The borrowed source frame is never stored here.
  if (auto it = images_.find(key); it != images_.end()) return it->second;
  std::shared_ptr<const RgbaImage> image;
  if (rq_.supply) {
    try {
      image = rq_.supply->frame(clip.name, time);
      // A supplied frame must have non-empty bounds and exactly width × height × 4 floats. A frame
      // that does not is treated like a supply failure.
      const bool whole = image && !isEmptyRect(image->bounds) &&
                         image->pixels.size() == size_t(image->width()) * size_t(image->height()) * 4;
      if (image && !whole) throw std::invalid_argument("the frame of clip " + clip.name + " does not match its bounds");
    } catch (...) {
      // Only the first exception is kept, for supplyError(); the frame becomes null and the lookup
      // carries on.
      if (!supplyError_) supplyError_ = std::current_exception();
      image = nullptr;
    }
  }
  images_.emplace(key, image);
  return image;
}

OfxRectI RenderInputs::handedOut(const std::string& clip, const OfxRectI& frameBounds) const {
  const auto it = roi_.find(clip);
  return it == roi_.end() ? frameBounds : intersectRects(it->second, frameBounds);
}

const ClipFrame* RenderInputs::frame(Clip& clip, double time) {
  if (std::isnan(time)) return nullptr;
  std::lock_guard lock(mutex_);
  const auto key = std::make_pair(clip.name, time);
  // Cached absent frames also return null, so they are not rebuilt. A returned pointer stays valid
  // while this object lives, because frames_ owns it.
  if (auto it = frames_.find(key); it != frames_.end()) return it->second->present ? it->second.get() : nullptr;
  auto f = std::make_unique<ClipFrame>();
  // This calls imageLocked because the mutex is already held.
  const std::shared_ptr<const RgbaImage> image = imageLocked(clip, time);
  const OfxRectI bounds = image ? handedOut(clip.name, image->bounds) : OfxRectI{0, 0, 0, 0};
  // With onDevice_, every image reached through here is refused. Only the first refusal text is
  // kept, and the frame is reported absent.
  if (image && onDevice_) {
    if (refusal_.empty())
      refusal_ = "on a GPU this host hands the effect only the frame of clip " + rq_.sourceClip +
                 " at the render time; it asked for clip " + clip.name + " at time " + std::to_string(time);
  } else if (image && !isEmptyRect(bounds)) {
    f->present = true;
    f->time = time;
    f->bounds = bounds;
    f->rod = image->bounds;
    f->premultiplication = clip.props.getString(kOfxImageEffectPropPreMultiplication);
    // Without inClipFormats every clip is handed float RGBA, whatever format it declares.
    f->depth = rq_.inClipFormats ? clip.props.getString(kOfxImageEffectPropPixelDepth) : kOfxBitDepthFloat;
    f->components = rq_.inClipFormats ? clip.props.getString(kOfxImageEffectPropComponents) : kOfxImageComponentRGBA;
    if (f->depth == kOfxBitDepthFloat && f->components == kOfxImageComponentRGBA) {
      // Float RGBA is handed out in place, rows as far apart as the frame's.
      const size_t offset = (size_t(bounds.y1 - image->bounds.y1) * size_t(image->width()) +
                             size_t(bounds.x1 - image->bounds.x1)) * 4;
      // size runs from the first pixel of the bounds to the end of the frame's buffer. storage
      // keeps the image alive as long as the ClipFrame.
      f->pixels = reinterpret_cast<unsigned char*>(const_cast<float*>(image->pixels.data() + offset));
      f->size = (image->pixels.size() - offset) * sizeof(float);
      f->rowBytes = image->width() * 4 * int(sizeof(float));
      f->storage = image;
    } else {
      // Other formats get a packed copy of just the bounds, which storage owns.
      auto bytes = std::make_shared<std::vector<unsigned char>>(packPixels(cropPixels(*image, bounds), f->depth, f->components));
      f->pixels = bytes->data();
      f->size = bytes->size();
      f->storage = bytes;
    }
  }
  const ClipFrame* out = f->present ? f.get() : nullptr;
  frames_.emplace(key, std::move(f));
  return out;
}

OfxRectI RenderInputs::regionOfDefinition(Clip& clip, double time) {
  // The output clip's region is whatever setOutputRegion stored last.
  if (clip.isOutput()) return output_;
  const std::shared_ptr<const RgbaImage> image = this->image(clip, time);
  return image ? image->bounds : OfxRectI{0, 0, 0, 0};
}

std::exception_ptr RenderInputs::supplyError() const {
  std::lock_guard lock(mutex_);
  return supplyError_;
}

std::string RenderInputs::refusal() const {
  std::lock_guard lock(mutex_);
  return refusal_;
}

}  // namespace emulsa::host
