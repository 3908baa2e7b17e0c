// The bundle's shared library. The OpenFX entry points come from the support
// layer's entry library (kept by the linker's --undefined options); they ask
// the plug-in core for its factory, which pulls in the rest.
#include "support/ofxsImageEffect.h"

// Names the factory registration here too, so the module never links without it.
[[maybe_unused]] static void (*const s_keepFactory)(std::vector<OFX::PluginFactory*>&) = &OFX::Plugin::getPluginIDs;
