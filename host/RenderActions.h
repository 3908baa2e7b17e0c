// The actions a host calls before it renders a frame, to size the output
// and feed the inputs: region of definition, regions of interest, frames
// needed.
#pragma once

#include <string>

#include "Plugin.h"
#include "RenderInputs.h"

namespace emulsa::host {

// The effect's region of definition at a time, in pixels: its answer (sides
// at the infinite flags take the project's), else the default (a
// generator's is the project; any other effect's the union of its
// connected mandatory inputs and its Source). May be empty or huge; the
// output region of `inputs` holds the default while the effect is asked.
OfxRectI askRegionOfDefinition(Plugin& plugin, Effect& effect, RenderInputs& inputs, const std::string& context,
                               double time, double renderScale, const OfxRectI& project);

// For an effect that renders tiles: what of each connected input it needs
// to render the window, given to `inputs` (for clips that take tiles).
void askRegionsOfInterest(Plugin& plugin, Effect& effect, RenderInputs& inputs, double time, double renderScale,
                          const OfxRectI& window);

// For an effect with temporal clip access: the frames of each connected
// input it needs at a time, fetched into `inputs` (at most 64 a clip; any
// other is fetched when it asks).
void fetchFramesNeeded(Plugin& plugin, Effect& effect, RenderInputs& inputs, double time);

}  // namespace emulsa::host
