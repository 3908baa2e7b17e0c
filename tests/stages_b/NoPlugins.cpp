// The support library's entry points can be pulled into a test executable
// by the linker (shared template instances), and they ask the plug-in for
// its factories. The stage tests hold no plug-in: the list is empty.
#include "ofxsImageEffect.h"

void OFX::Plugin::getPluginIDs(std::vector<OFX::PluginFactory*>&) {}
