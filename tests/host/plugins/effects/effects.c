/* A bundle of general-purpose test effects, one plug-in each (the
 * generator in two versions), driven by the command-line host as any
 * third-party bundle is. */
#include "api/ofx_api.h"

extern OfxPlugin g_maskedPlugin, g_mergePlugin, g_generatorPluginV1, g_generatorPluginV2, g_cropPlugin,
    g_offsetPlugin, g_curvePlugin;

static OfxPlugin* const g_plugins[] = {&g_maskedPlugin,      &g_mergePlugin, &g_generatorPluginV1,
                                       &g_generatorPluginV2, &g_cropPlugin,  &g_offsetPlugin,
                                       &g_curvePlugin};

OfxExport int OfxGetNumberOfPlugins(void) { return (int)(sizeof g_plugins / sizeof g_plugins[0]); }
OfxExport OfxPlugin* OfxGetPlugin(int nth) { return nth >= 0 && nth < OfxGetNumberOfPlugins() ? g_plugins[nth] : 0; }
