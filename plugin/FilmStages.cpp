/*
 * Lays out one frame's film look as an ordered list of logged steps, each holding stages already
 * given their window, render arguments and intensity, and then runs that list. Planar data passes
 * from the source into srcPlanes, then alternates between workA and workB through sharpening,
 * blur, halation and grain, with scratch as the extra buffer. An optional weave moves the result
 * into scratch before conversion to the output image, and the print look then works on the output.
 * All buffers and tables are borrowed from the FilmFrame, so it must outlive the returned steps.
 */
#include "plugin/FilmStages.h"

#include <utility>

#include "stages/Process3DLUT.h"
#include "stages/ProcessConvertFromPlanarAlpha.h"
#include "stages/ProcessConvertToPlanar.h"
#include "stages/ProcessDrivingNoise.h"
#include "stages/ProcessFilterNoise.h"
#include "stages/ProcessPixelInterpolate.h"
#include "stages/ProcessRGBAFilter.h"
#include "stages/ProcessRGBAFilterSharpen.h"
#include "stages/ProcessRGBAGain.h"

namespace {

// A stage for the frame's back-end over `window`.
template <class Stage>
std::unique_ptr<GpuStage> configured(std::unique_ptr<Stage> stage, const FilmFrame& f, const OfxRectI& window) {
  // The render arguments carry the back-end choice, so every stage gets them together with its
  // window.
  stage->setRenderWindow(window);
  stage->setGPURenderArgs(f.args);
  return stage;
}

template <class Stage>
std::unique_ptr<GpuStage> withIntensity(std::unique_ptr<Stage> stage, const FilmFrame& f, const OfxRectI& window,
                                        float intensity) {
  // The intensity is set before the shared configuration; stages built with configured alone keep
  // their own default.
  stage->setParameter(intensity);
  return configured(std::move(stage), f, window);
}

// running stays empty here, so runStages logs nothing extra for the step unless a caller sets it.
StageStep step(std::vector<std::string> lines) {
  StageStep s;
  s.lines = std::move(lines);
  return s;
}

}  // namespace

std::vector<StageStep> filmStages(const FilmFrame& f) {
  const FilmLookConfig& config = f.config;
  const FilmIntensities& amount = f.intensities;
  const OfxRectI& planar = f.sourceBounds;
  const unsigned long frame = static_cast<unsigned long>(f.frameIndex);
  std::vector<StageStep> steps;

  steps.push_back(step({"ProcessConvertToPlanar"}));
  {
    auto stage = std::make_unique<ProcessConvertToPlanar>(f.effect, f.source, f.srcPlanes);
    // The incoming planes are given the range from 0 to the I/O space's largest encoded value.
    stage->setFiniteRange(0.0f, f.io.largestEncodedValue);
    stage->setConversion(f.io.intoPlanes);
    steps.back().stages.push_back(configured(std::move(stage), f, planar));
  }

  steps.push_back(step({"detail - sharpen",
                        "filmLookConfig.detailKernelLength: " + std::to_string(int(config.detailKernelLength))}));
  // Both detail steps are scaled by the grain intensity, not by a separate detail amount.
  steps.back().stages.push_back(withIntensity(
      std::make_unique<ProcessRGBAFilterSharpen>(f.effect, config.sharpKernels, config.sharpScalar,
                                                 config.detailKernelLength, f.srcPlanes, f.workB, f.scratch, planar,
                                                 f.tables.decode.data(), f.io.intoDensa4),
      f, planar, amount.grain));

  steps.push_back(step({"detail - blur"}));
  steps.back().stages.push_back(withIntensity(
      std::make_unique<ProcessRGBAFilter>(f.effect, config.blurKernels, config.detailKernelLength, f.workB, f.workA,
                                          f.scratch, planar),
      f, planar, amount.grain));

  // The kernel-length line is logged before the step's name.
  steps.push_back(step(
      {"filmLookConfig.halationKernelLength: " + std::to_string(int(config.halationKernelLength)), "halation"}));
  steps.back().stages.push_back(withIntensity(
      std::make_unique<ProcessRGBAFilter>(f.effect, config.halationKernels, config.halationKernelLength, f.workA,
                                          f.workB, f.scratch, planar),
      f, planar, amount.halation));
  // The gain stage gets the encode table, the counterpart of the decode table given to sharpening.
  steps.back().stages.push_back(withIntensity(
      std::make_unique<ProcessRGBAGain>(f.effect, config.halationGain, f.workB, f.workA, planar,
                                        f.tables.encode.data()),
      f, planar, amount.halation));

  steps.push_back(step({"grain"}));
  // Noise synthesis takes no intensity and is seeded per frame by the frame index; only the
  // filtering stage below is scaled by the grain amount.
  steps.back().stages.push_back(configured(
      std::make_unique<ProcessDrivingNoise>(f.effect, config.grainDomain, f.grain.slopes, f.grain.intercepts,
                                            config.meanIntraCorrelation, f.workA, f.scratch, frame, planar),
      f, planar));
  steps.back().stages.push_back(withIntensity(
      std::make_unique<ProcessFilterNoise>(f.effect, config.intraFilter, f.scratch, f.workB, f.workA, planar), f,
      planar, amount.grain));

  steps.push_back(step({"convert dst to interleaved"}));
  // Tracks which buffer holds the finished planes, so the conversion reads the right one whether
  // or not the weave runs.
  PlanarPixel* finished = &f.workA;
  // At intensity 0 no weave stage is built at all, so the planes are not resampled.
  if (amount.weave > 0.0f) {
    auto weave = std::make_unique<ProcessPixelInterpolate>(f.effect, f.workA, f.scratch, frame, 1.0f, 1.0f, planar);
    // The weave rounds its positions from the CPU buffers' margin so every back-end samples at the
    // same places.
    weave->setPositionOrigin(f.cpuMargin);
    steps.back().stages.push_back(withIntensity(std::move(weave), f, planar, amount.weave));
    finished = &f.scratch;
  }
  {
    auto stage = std::make_unique<ProcessConvertFromPlanarAlpha>(f.effect, *finished, f.output, f.source);
    stage->setOutputWindow(f.outputWindow);
    // The conversion works over the render window, while setOutputWindow makes it write the whole
    // output window, leaving uncovered pixels transparent black.
    steps.back().stages.push_back(configured(std::move(stage), f, f.renderWindow));
  }

  steps.push_back(step({"Color"}));
  steps.back().running = "filmLookConfig.printLook.size() = " + std::to_string(int(config.printLook.size()));
  {
    auto stage = std::make_unique<Process3DLUT>(f.effect, config.printLook, config.lutSize, f.io.lookOutput,
                                                f.io.lookInput);
    stage->setSrcImg(f.output);
    // The print look reads and writes the output image over the render window, blended by the
    // color intensity.
    steps.back().stages.push_back(withIntensity(std::move(stage), f, f.renderWindow, amount.color));
  }
  return steps;
}

// Abort is checked once before each step, not between the stages of a step; every step's lines are
// logged even after an abort, so the log always lists the whole render.
void runStages(std::vector<StageStep>& steps, const OFX::ImageEffect& effect) {
  for (StageStep& s : steps) {
    for (const std::string& line : s.lines) OFX::Log::print("%s", line.c_str());
    if (effect.abort()) continue;
    if (!s.running.empty()) OFX::Log::print("%s", s.running.c_str());
    for (std::unique_ptr<GpuStage>& stage : s.stages) stage->process();
  }
}
