/*
 * Runs three pre-render actions against a plug-in. Each one builds input and output PropertySets,
 * pre-fills the output with the host's default answer and calls the action. It keeps the plug-in's
 * values only when the action returns kOfxStatOK and the list has the expected size. The results
 * all land in RenderInputs: the default region of definition becomes its output region, regions of
 * interest are stored per clip, and needed frames are fetched into its cache.
 */
#include "RenderActions.h"

#include <cmath>
#include <vector>

#include "OfxApiAdditions.h"

namespace emulsa::host {
namespace {

// The cap is per clip and is summed over all the ranges that clip returns.
constexpr int kMaxFramesFetchedAhead = 64;

std::vector<Clip*> connectedInputs(Effect& e) {
  std::vector<Clip*> inputs;
  for (auto& clip : e.clips)
    if (!clip->isOutput() && clip->connected()) inputs.push_back(clip.get());
  return inputs;
}

// The effect's region of definition by default: a generator's is the
// project's extent; any other's the union of its connected mandatory inputs
// and its Source (the project's extent when it has none).
OfxRectI defaultRegion(Effect& e, RenderInputs& inputs, double time, const std::string& context,
                       const OfxRectI& project) {
  if (context == kOfxImageEffectContextGenerator) return project;
  // The Source clip counts even when optional; other clips count only when Optional reads as 0.
  // Empty input regions add nothing to the union, so if every counted input is empty the result is
  // {0, 0, 0, 0}, not the project.
  bool counted = false;
  OfxRectI r{0, 0, 0, 0};
  for (auto& clip : e.clips) {
    const bool counts = clip->name == kOfxImageEffectSimpleSourceClipName ||
                        !clip->props.getInt(kOfxImageClipPropOptional);
    if (clip->isOutput() || !clip->connected() || !counts) continue;
    counted = true;
    r = uniteRects(r, inputs.regionOfDefinition(*clip, time));
  }
  return counted ? r : project;
}

// Integer frames of [first, last] (at least the first), at most `limit`.
std::vector<double> framesIn(double first, double last, int limit) {
  std::vector<double> frames;
  if (!std::isfinite(first) || !std::isfinite(last)) return frames;
  // With first 2.5 and last 5 this gives 3, 4 and 5. The 1e-9 slack keeps 2.0000000001 and
  // 4.9999999999 from losing frames 2 and 5. Non-finite ends return no frames at all.
  for (double t = std::ceil(first - 1e-9); t <= last + 1e-9 && int(frames.size()) < limit; t += 1.0)
    frames.push_back(t);
  // first = last = 2.5 contains no integer, so the range's own start is used.
  if (frames.empty()) frames.push_back(first);
  return frames;
}

}  // namespace

OfxRectI askRegionOfDefinition(Plugin& plugin, Effect& e, RenderInputs& inputs, const std::string& context,
                               double time, double renderScale, const OfxRectI& project) {
  const OfxRectI fallback = defaultRegion(e, inputs, time, context, project);
  // Stored before the action, so a plug-in that reads the output clip's region of definition
  // during it gets the default.
  inputs.setOutputRegion(fallback);
  PropertySet in, out;
  in.defineDouble(kOfxPropTime, {time});
  in.defineDouble(kOfxImageEffectPropRenderScale, {renderScale, renderScale});
  out.defineDouble(kOfxImageEffectPropRegionOfDefinition,
                   {double(fallback.x1), double(fallback.y1), double(fallback.x2), double(fallback.y2)});
  const OfxStatus st = plugin.action(kOfxImageEffectActionGetRegionOfDefinition, e.handle(), &in, &out);
  const auto rod = out.getDoubles(kOfxImageEffectPropRegionOfDefinition);
  // pixelsOf gives infinite or huge sides the project's values. A failed action or a list that is
  // not four values long gives the default.
  return st == kOfxStatOK && rod.size() == 4 ? pixelsOf(rod.data(), project) : fallback;
}

void askRegionsOfInterest(Plugin& plugin, Effect& e, RenderInputs& inputs, double time, double renderScale,
                          const OfxRectI& window) {
  const std::vector<Clip*> clips = connectedInputs(e);
  // A missing SupportsTiles property reads as 1, so tiling is assumed unless the effect turns it
  // off.
  if (!e.props.getInt(kOfxImageEffectPropSupportsTiles, 0, 1) || clips.empty()) return;
  const double w[4] = {double(window.x1), double(window.y1), double(window.x2), double(window.y2)};
  PropertySet in, out;
  in.defineDouble(kOfxPropTime, {time});
  in.defineDouble(kOfxImageEffectPropRenderScale, {renderScale, renderScale});
  in.defineDouble(kOfxImageEffectPropRegionOfInterest, {w[0], w[1], w[2], w[3]});
  // Each clip's region of interest is pre-filled with the window, which stands as the answer if
  // the plug-in leaves it alone.
  for (Clip* clip : clips) out.defineDouble(kOfxImageClipPropRoIPrefix + clip->name, {w[0], w[1], w[2], w[3]});
  const OfxStatus st = plugin.action(kOfxImageEffectActionGetRegionsOfInterest, e.handle(), &in, &out);
  const OfxRectI unbounded{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
  for (Clip* clip : clips) {
    // Clips that refuse tiles get no region of interest, so RenderInputs hands them their whole
    // frame.
    if (!clip->props.getInt(kOfxImageEffectPropSupportsTiles, 0, 1)) continue;
    const auto roi = out.getDoubles(kOfxImageClipPropRoIPrefix + clip->name);
    // The unbounded limits turn infinite sides into ±2^30. A failed action or a malformed list
    // falls back to the window.
    inputs.setRegionOfInterest(clip->name, st == kOfxStatOK && roi.size() == 4 ? pixelsOf(roi.data(), unbounded) : window);
  }
}

void fetchFramesNeeded(Plugin& plugin, Effect& e, RenderInputs& inputs, double time) {
  const std::vector<Clip*> clips = connectedInputs(e);
  if (!e.props.getInt(kOfxImageEffectPropTemporalClipAccess) || clips.empty()) return;
  PropertySet in, out;
  in.defineDouble(kOfxPropTime, {time});
  // Dimension 0 makes each range variable, so the plug-in can return several first/last pairs. The
  // default is the single frame at time.
  for (Clip* clip : clips) out.defineDouble(kOfxImageClipPropFrameRangePrefix + clip->name, {time, time}, 0);
  if (plugin.action(kOfxImageEffectActionGetFramesNeeded, e.handle(), &in, &out) != kOfxStatOK) return;
  for (Clip* clip : clips) {
    const auto ranges = out.getDoubles(kOfxImageClipPropFrameRangePrefix + clip->name);
    int fetched = 0;
    // Ranges are read in pairs, and a trailing odd value is ignored. image() caches each frame, so
    // the plug-in's later request for it is served from the cache.
    for (size_t i = 0; i + 1 < ranges.size() && fetched < kMaxFramesFetchedAhead; i += 2)
      for (double t : framesIn(ranges[i], ranges[i + 1], kMaxFramesFetchedAhead - fetched)) {
        inputs.image(*clip, t);
        ++fetched;
      }
  }
}

}  // namespace emulsa::host
