// The image effect suite: effect and clip property sets, clip definition,
// images handed out from the frames a render call provides, abort.
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "EffectObjects.h"
#include "HostState.h"
#include "RenderInputs.h"
#include "SuiteParts.h"

namespace emulsa::host {

// Bytes per channel value for an OFX depth string; any other depth gives 0, which makes a derived
// row size 0.
int bytesPerComponent(const std::string& depth) {
  if (depth == kOfxBitDepthByte) return 1;
  if (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) return 2;
  if (depth == kOfxBitDepthFloat) return 4;
  return 0;
}

// Channels per pixel for an OFX components string; any other value gives 0.
int componentCount(const std::string& components) {
  if (components == kOfxImageComponentRGBA) return 4;
  if (components == kOfxImageComponentRGB) return 3;
  if (components == kOfxImageComponentAlpha) return 1;
  return 0;
}

namespace {

// An image handed to a plug-in; its handle is the address of props.
struct Image {
  // Its address is the image's handle and also its key in g_liveImages.
  PropertySet props;
  Effect* owner = nullptr;
};

// Guards g_liveImages and g_imageSerial, which clipImage, clipReleaseImage and releaseImagesOf
// reach from the plug-in's threads.
std::mutex g_imageMutex;
// Never destroyed, like the memory registries.
std::map<PropertySet*, Image*>& g_liveImages = *new std::map<PropertySet*, Image*>;
// Counts images handed out over the whole process, giving each a distinct identifier; it is never
// reset.
long g_imageSerial = 0;

OfxStatus getPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* out) {
  if (!effect) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  *out = Effect::fromHandle(effect)->props.handle();
  return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* out) {
  if (!effect) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  *out = Effect::fromHandle(effect)->params.handle();
  return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* out) {
  if (!effect) return kOfxStatErrBadHandle;
  if (!name || !*name) return kOfxStatErrValue;
  Effect* e = Effect::fromHandle(effect);
  // Clips are defined only on descriptors; an instance handle is refused.
  if (e->isInstance) return kOfxStatErrBadHandle;
  Clip* clip = e->findClip(name);
  if (!clip) {  // describing twice gives back the same clip
    auto fresh = std::make_unique<Clip>();
    fresh->name = name;
    fresh->owner = e;
    defineClipDescriptorProperties(fresh->props, name);
    clip = fresh.get();
    e->clips.push_back(std::move(fresh));
  }
  if (out) *out = clip->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  if (!effect) return kOfxStatErrBadHandle;
  if (!name || !clip) return kOfxStatErrValue;
  Clip* c = Effect::fromHandle(effect)->findClip(name);
  if (!c) return kOfxStatErrUnknown;
  *clip = c->handle();
  if (props) *props = c->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* out) {
  if (!clip) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  *out = Clip::fromHandle(clip)->props.handle();
  return kOfxStatOK;
}

// The image a clip offers at a time: the one the render laid out on it,
// else one the render fetches (other clips, other times).
const ClipFrame* frameAt(Clip& c, double time) {
  // The frame laid on the clip is used only when its time matches the requested time according to
  // sameTime.
  if (c.frame.present && sameTime(c.frame.time, time)) return &c.frame;
  // Output clips, and effects without a frame source, have no other images to offer.
  if (c.isOutput() || !c.owner->runtime.frames) return nullptr;
  return c.owner->runtime.frames->frame(c, time);
}

}  // namespace

OfxStatus clipImage(OfxImageClipHandle clip, OfxTime time, const OfxRectD*, OfxPropertySetHandle* out) {
  if (!clip) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  *out = nullptr;
  Clip* c = Clip::fromHandle(clip);
  // Images exist only for instances: a descriptor's clip, or a clip without an owner, gets a
  // bad-handle status.
  if (!c->owner || !c->owner->isInstance) return kOfxStatErrBadHandle;
  // An unconnected clip has no images: the effect renders without it.
  if (!c->connected()) return kOfxStatFailed;
  const ClipFrame* frame = frameAt(*c, time);
  if (!frame || !frame->pixels) return kOfxStatFailed;
  const ClipFrame& f = *frame;

  auto image = std::make_unique<Image>();
  image->owner = c->owner;
  PropertySet& p = image->props;
  // A zero rowBytes means tightly packed rows, e.g. a 100-pixel-wide RGBA float frame gives
  // 100*4*4 = 1600 bytes.
  const int rowBytes = f.rowBytes ? f.rowBytes
                                  : (f.bounds.x2 - f.bounds.x1) * componentCount(f.components) * bytesPerComponent(f.depth);
  // An empty or inverted rod falls back to the bounds.
  const OfxRectI& rod = f.rod.x2 > f.rod.x1 ? f.rod : f.bounds;
  p.defineString(kOfxPropType, {kOfxTypeImage});
  // When the frame carries device memory, the plug-in receives that pointer as the data instead of
  // the host pixels.
  p.definePointer(kOfxImagePropData, {f.deviceData ? f.deviceData : static_cast<void*>(f.pixels)});
  p.defineInt(kOfxImagePropBounds, {f.bounds.x1, f.bounds.y1, f.bounds.x2, f.bounds.y2});
  p.defineInt(kOfxImagePropRegionOfDefinition, {rod.x1, rod.y1, rod.x2, rod.y2});
  p.defineInt(kOfxImagePropRowBytes, {rowBytes});
  p.defineString(kOfxImageEffectPropPixelDepth, {f.depth});
  p.defineString(kOfxImageEffectPropComponents, {f.components});
  // Unless the frame states a premultiplication, RGB is reported as opaque and RGBA or Alpha as
  // premultiplied.
  p.defineString(kOfxImageEffectPropPreMultiplication,
                 {!f.premultiplication.empty()                ? f.premultiplication
                  : f.components == kOfxImageComponentRGB ? kOfxImageOpaque
                                                          : kOfxImagePreMultiplied});
  p.defineDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  p.defineDouble(kOfxImagePropPixelAspectRatio, {1.0});
  p.defineString(kOfxImagePropField, {kOfxImageFieldNone});
  {
    std::lock_guard lock(g_imageMutex);
    // The identifier joins the clip name and the serial, e.g. "Source:7". It is assigned under the
    // lock, so two threads never get the same one.
    p.defineString(kOfxImagePropUniqueIdentifier, {c->name + ":" + std::to_string(++g_imageSerial)});
    g_liveImages.emplace(&image->props, image.get());
  }
  // Counted on the owning instance; clipReleaseImage decrements this count.
  ++c->owner->runtime.imagesOut;
  *out = image.release()->props.handle();
  return kOfxStatOK;
}

OfxStatus clipRegionOfDefinition(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds) {
  if (!clip) return kOfxStatErrBadHandle;
  if (!bounds) return kOfxStatErrValue;
  Clip* c = Clip::fromHandle(clip);
  OfxRectI r{0, 0, 0, 0};
  // Sources are tried in order: the render's frame source, then the frame laid on the clip, then
  // the project extent. A clip with none of these reports the empty rectangle 0,0,0,0.
  if (c->owner && c->owner->runtime.frames) {
    r = c->owner->runtime.frames->regionOfDefinition(*c, time);
  } else if (c->frame.present) {
    r = c->frame.rod.x2 > c->frame.rod.x1 ? c->frame.rod : c->frame.bounds;
  } else if (c->owner && (c->isOutput() || c->connected())) {
    // Outside a render: the project's extent.
    const auto offset = c->owner->props.getDoubles(kOfxImageEffectPropProjectOffset);
    const auto extent = c->owner->props.getDoubles(kOfxImageEffectPropProjectExtent);
    // The extent is used as the far corner, e.g. offset (0,0) and extent (1920,1080) give
    // 0,0,1920,1080; fractions are truncated by the int conversion.
    if (offset.size() == 2 && extent.size() == 2) r = {int(offset[0]), int(offset[1]), int(extent[0]), int(extent[1])};
  }
  *bounds = OfxRectD{double(r.x1), double(r.y1), double(r.x2), double(r.y2)};
  return kOfxStatOK;
}

namespace {

OfxStatus clipReleaseImage(OfxPropertySetHandle handle) {
  if (!handle) return kOfxStatErrBadHandle;
  Image* image = nullptr;
  {
    std::lock_guard lock(g_imageMutex);
    // A handle not in the map is refused, including one already released, so a second release
    // returns a bad-handle status instead of deleting twice.
    auto it = g_liveImages.find(PropertySet::fromHandle(handle));
    if (it == g_liveImages.end()) return kOfxStatErrBadHandle;
    image = it->second;
    g_liveImages.erase(it);
  }
  --image->owner->runtime.imagesOut;
  delete image;
  return kOfxStatOK;
}

int abortRender(OfxImageEffectHandle effect) {
  if (!effect) return 0;
  InstanceRuntime& rt = Effect::fromHandle(effect)->runtime;
  // Calls are numbered from 1 for each instance. The render is told to abort only when abortAfter
  // is set and returns true for that number.
  const int call = ++rt.abortCalls;
  return rt.abortAfter && rt.abortAfter(call) ? 1 : 0;
}

// Entries follow the order of the members in the suite structure.
const OfxImageEffectSuiteV1 kSuite = {getPropertySet,   getParamSet,      clipDefine,        clipGetHandle,
                                      clipGetPropertySet, clipImage,      clipReleaseImage,  clipRegionOfDefinition,
                                      abortRender,      imageMemoryAlloc, imageMemoryFree,   imageMemoryLock,
                                      imageMemoryUnlock};

}  // namespace

const void* imageEffectSuiteV1() { return &kSuite; }

// Deletes every image still held for owner and returns how many there were; imagesOut is left
// unchanged. The images are unlinked under the lock and deleted after it is released.
int releaseImagesOf(Effect* owner) {
  std::vector<Image*> orphans;
  {
    std::lock_guard lock(g_imageMutex);
    for (auto it = g_liveImages.begin(); it != g_liveImages.end();) {
      if (it->second->owner == owner) {
        orphans.push_back(it->second);
        it = g_liveImages.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Image* image : orphans) delete image;
  return static_cast<int>(orphans.size());
}

}  // namespace emulsa::host
