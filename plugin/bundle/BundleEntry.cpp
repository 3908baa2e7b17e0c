// The bundle's shared library: the OpenFX entry points come from the support
// layer (linked whole), the factory from the plug-in core.
#include "ofxsImageEffect.h"

// Keeps the plug-in's factory registration linked into the module.
[[maybe_unused]] static void (*const s_keepFactory)(std::vector<OFX::PluginFactory*>&) = &OFX::Plugin::getPluginIDs;
