// Images fetched from clips (or wrapped around caller memory) and clips.
#include <cstdint>

#include "support/ofxsImageEffect.h"

namespace OFX {

namespace {
// Gives 0 for eBitDepthNone and eBitDepthCustom, which getPixelAddress treats as having no
// addressable pixels.
int bytesPerComponent(BitDepthEnum depth) {
  switch (depth) {
    case eBitDepthUByte: return 1;
    case eBitDepthUShort:
    case eBitDepthHalf: return 2;
    case eBitDepthFloat: return 4;
    default: return 0;
  }
}

int componentCount(PixelComponentEnum components) {
  switch (components) {
    case ePixelComponentRGBA: return 4;
    case ePixelComponentRGB: return 3;
    case ePixelComponentAlpha: return 1;
    default: return 0;
  }
}

// Reads the four int entries at indices 0 to 3 into the rectangle in x1, y1, x2, y2 order.
OfxRectI readRect(const PropertySet& props, const char* property) {
  return {props.propGetInt(property, 0), props.propGetInt(property, 1), props.propGetInt(property, 2),
          props.propGetInt(property, 3)};
}

const OfxImageEffectSuiteV1& effectSuite() {
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  if (!suite) throwHostMissingSuiteException(kOfxImageEffectSuite);
  return *suite;
}
}  // namespace

// Images built from host properties are marked as host-owned, so the destructor hands them back
// through clipReleaseImage.
Image::Image(OfxPropertySetHandle props) : props_(props), ownedByHost_(true) {
  data_ = props_.propGetPointer(kOfxImagePropData);
  bounds_ = readRect(props_, kOfxImagePropBounds);
  rod_ = readRect(props_, kOfxImagePropRegionOfDefinition);
  rowBytes_ = props_.propGetInt(kOfxImagePropRowBytes);
  depth_ = mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
  components_ = mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
  // Hosts that leave out the render scale render at full scale.
  const double sx = props_.propGetDouble(kOfxImageEffectPropRenderScale, 0, false);
  const double sy = props_.propGetDouble(kOfxImageEffectPropRenderScale, 1, false);
  // When either scale is missing or not positive, renderScale_ keeps its default value.
  if (sx > 0 && sy > 0) renderScale_ = {sx, sy};
}

// Wraps caller memory: the region of definition equals the bounds, and the destructor does not
// release anything.
Image::Image(void* data, const OfxRectI& bounds, int rowBytes, BitDepthEnum depth, PixelComponentEnum components)
    : data_(data), bounds_(bounds), rod_(bounds), rowBytes_(rowBytes), depth_(depth), components_(components) {}

Image::~Image() {
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  if (ownedByHost_ && props_.handle() && suite && suite->clipReleaseImage) suite->clipReleaseImage(props_.handle());
}

int Image::getPixelComponentCount() const { return componentCount(components_); }

void* Image::getPixelAddress(int x, int y) const {
  // Bounds are half-open, so x2 and y2 are outside the image; a null is also returned when the
  // image has no data.
  if (!data_ || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2) return nullptr;
  const int64_t pixelBytes = int64_t{bytesPerComponent(depth_)} * componentCount(components_);
  if (pixelBytes == 0) return nullptr;
  // Offsets in 64 bits: (y - y1) * rowBytes overflows int for large images.
  const int64_t offset = (int64_t{y} - bounds_.y1) * rowBytes_ + (int64_t{x} - bounds_.x1) * pixelBytes;
  return static_cast<unsigned char*>(data_) + offset;
}

Clip::Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : name_(name), handle_(handle), props_(props) {}

BitDepthEnum Clip::getPixelDepth() const {
  return mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
}

PixelComponentEnum Clip::getPixelComponents() const {
  return mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
}

bool Clip::isConnected() const { return props_.propGetInt(kOfxImageClipPropConnected) != 0; }

Image* Clip::fetchImage(double time) {
  const OfxImageEffectSuiteV1* suite = hostSuites().imageEffect;
  // Returns null when there is no suite or the fetch fails; on success the caller owns the new
  // Image, and deleting it releases the host image.
  if (!suite || !suite->clipGetImage) return nullptr;
  OfxPropertySetHandle imageProps = nullptr;
  if (suite->clipGetImage(handle_, time, nullptr, &imageProps) != kOfxStatOK || !imageProps) return nullptr;
  try {
    return new Image(imageProps);
  } catch (...) {
    if (suite->clipReleaseImage) suite->clipReleaseImage(imageProps);
    throw;
  }
}

OfxRectD Clip::getRegionOfDefinition(double time) const {
  OfxRectD rod = {0, 0, 0, 0};
  // Unlike fetchImage, a missing suite or a failing status throws here instead of returning an
  // empty rectangle.
  const OfxStatus status = effectSuite().clipGetRegionOfDefinition(handle_, time, &rod);
  if (status != kOfxStatOK) throw Exception::Suite(status);
  return rod;
}

}  // namespace OFX
