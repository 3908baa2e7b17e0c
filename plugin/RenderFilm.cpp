/*
 * Sets up the effect instance: at construction it fetches the output and source clips and its
 * parameters by script name, then enables its controls. Render accepts only a float RGBA output
 * clip and hands the frame to setupAndProcess, which re-checks the fetched images themselves.
 * isIdentity passes the source through when grain, halation, colour and weave are all exactly
 * zero. Parameter changes and source-clip changes both re-run setEnabledness.
 */
#include "plugin/RenderFilm.h"

using namespace OFX;

RenderFilm::RenderFilm(OfxImageEffectHandle handle) : ImageEffect(handle) {
  Log::print("RenderFilm::RenderFilm");
  m_DstClip = fetchClip(kOfxImageEffectOutputClipName);
  m_SrcClip = fetchClip(kOfxImageEffectSimpleSourceClipName);

  // These script names must match the ones the factory declares for its parameters.
  m_NegStock = fetchChoiceParam("negStock");
  m_PrintStock = fetchChoiceParam("printStock");
  m_Detail = fetchDoubleParam("detail");
  m_Halation = fetchDoubleParam("halation");
  m_Grain = fetchDoubleParam("grain");
  m_Color = fetchDoubleParam("color");
  m_Weave = fetchDoubleParam("weave");
  m_ColorSpaceTransform = fetchChoiceParam("colorSpaceTransform");

  setEnabledness();
}

RenderFilm::~RenderFilm() = default;

// Print stock is not among the handles enabled here.
void RenderFilm::setEnabledness() {
  m_Halation->setEnabled(true);
  m_Grain->setEnabled(true);
  m_Detail->setEnabled(true);
  m_NegStock->setEnabled(true);
  m_Color->setEnabled(true);
  m_Weave->setEnabled(true);
  m_ColorSpaceTransform->setEnabled(true);
}

bool RenderFilm::isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime) {
  // A NaN is not 0.0, so it renders.
  for (DoubleParam* intensity : {m_Grain, m_Halation, m_Color, m_Weave}) {
    if (!(intensity->getValueAtTime(args.time) == 0.0)) return false;
  }
  // Detail, the stocks and the colour-space transform are not checked here, so with all four
  // intensities at zero the source passes through whatever they are set to.
  identityClip = m_SrcClip;
  identityTime = args.time;
  return true;
}

void RenderFilm::changedParam(const InstanceChangedArgs& /*args*/, const std::string& /*paramName*/) {
  setEnabledness();
}

void RenderFilm::changedClip(const InstanceChangedArgs& /*args*/, const std::string& clipName) {
  if (clipName == kOfxImageEffectSimpleSourceClipName) setEnabledness();
}

// Grain and weave change every frame of a held input: a host that caches by
// input must not reuse one frame's output for the next.
void RenderFilm::getClipPreferences(ClipPreferencesSetter& setter) {
  const double grain = m_Grain->getValue();
  const double weave = m_Weave->getValue();
  // A grain of any non-zero value marks the output varying, but weave does so only when positive.
  // A NaN weave compares false and leaves the output still.
  setter.setOutputFrameVarying(grain != 0.0 || weave > 0.0);
}

void RenderFilm::render(const RenderArguments& args) {
  // This tests only what the output clip declares; setupAndProcess then checks the images it
  // actually fetches.
  if (m_DstClip->getPixelDepth() == eBitDepthFloat && m_DstClip->getPixelComponents() == ePixelComponentRGBA) {
    setupAndProcess(args);
    return;
  }
  throwSuiteStatusException(kOfxStatErrUnsupported);
}
