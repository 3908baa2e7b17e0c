// The film look of one frame as a list of stages, in render order, and the
// loop that runs them on the back-end the render arguments choose. Each
// stage does its own edge handling on every back-end; the list only says
// which buffers feed which stage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/PlanarPixel.h"
#include "model/ConversionTables.h"
#include "model/FilmLookConfig.h"
#include "plugin/RenderFilmSetup.h"
#include "stages/GpuStage.h"
#include "support/ofxsImageEffect.h"

// The user's intensities at the frame's time, each within [0, 1].
struct FilmIntensities {
  float grain = 1.0f;
  float halation = 1.0f;
  float color = 1.0f;
  float weave = 0.0f;
};

// Everything a frame's stages read or write; all borrowed.
struct FilmFrame {
  OFX::ImageEffect& effect;
  const OFX::RenderArguments& args;  // back-end flags, the host's queue or stream
  OFX::Image* source;
  OFX::Image* output;
  // The four working buffers, all of the source's size.
  PlanarPixel& srcPlanes;
  PlanarPixel& workA;
  PlanarPixel& workB;
  PlanarPixel& scratch;
  OfxRectI sourceBounds;  // the planar stages' window: always the whole source
  OfxRectI renderWindow;  // the image stages' window: what the source covers of the output window
  OfxRectI outputWindow;  // written in full: what the source does not cover becomes transparent black
  const FilmLookConfig& config;
  const GrainCurves& grain;
  const IoConversions& io;
  const ConversionTables& tables;
  uint64_t frameIndex;
  // Columns of margin a CPU render's buffers carry: where the weave rounds
  // its source positions, so that every back-end samples at the same ones.
  uint32_t cpuMargin;
  FilmIntensities intensities;
};

// A step of the render: its lines are logged, then the host is asked
// whether to abort; unless it has, `running` is logged and the stages run
// in order.
struct StageStep {
  std::vector<std::string> lines;
  std::string running;
  std::vector<std::unique_ptr<GpuStage>> stages;
};

// The frame's stages, each given its window, back-end and intensity:
// planes from the source; detail sharpening; detail blur; halation (filter
// and gain); grain (synthesis and filtering); the weave when its intensity
// is above 0 and the planes into the output; the print look on the output.
std::vector<StageStep> filmStages(const FilmFrame& frame);

// Runs the steps in order; after an abort the remaining steps are logged
// and skipped.
void runStages(std::vector<StageStep>& steps, const OFX::ImageEffect& effect);
