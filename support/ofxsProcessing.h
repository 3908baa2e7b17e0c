// Base class of every image operation: back-end dispatch (OpenCL, CUDA,
// Metal, host threads) and the band split of the render window over threads.
#pragma once

#include "support/ofxsCore.h"

namespace OFX {

class Image;
class ImageEffect;

class ImageProcessor : public MultiThread::Processor {
 protected:
  ImageEffect& _effect;
  Image* _dstImg = nullptr;
  OfxRectI _renderWindow = {0, 0, 0, 0};
  bool _isEnabledOpenCLRender = false;
  bool _isEnabledCudaRender = false;
  bool _isEnabledMetalRender = false;
  void* _pOpenCLCmdQ = nullptr;
  void* _pCudaStream = nullptr;
  void* _pMetalCmdQ = nullptr;

 public:
  explicit ImageProcessor(ImageEffect& effect);
  ~ImageProcessor() override;

  void setDstImg(Image* v) { _dstImg = v; }
  void setRenderWindow(OfxRectI rect) { _renderWindow = rect; }
  // Copies the back-end flags; each handle only when its flag is set.
  void setGPURenderArgs(const struct RenderArguments& args);

  void multiThreadFunction(unsigned int threadId, unsigned int nThreads) override;
  virtual void preProcess() {}
  virtual void processImagesOpenCL();
  virtual void processImagesCuda();
  virtual void processImagesMetal();
  virtual void multiThreadProcessImages(OfxRectI window);
  virtual void postProcess() {}
  // Picks the back-end and runs the stage once; see the .cpp for the rules.
  void process();

  // Threads used on the CPU path for a window: at least 4096 pixels each
  // (counting at most 4096 of a row), at most nCPUs, at least one.
  static unsigned int cpuThreadCount(const OfxRectI& window, unsigned int nCPUs);
};

}  // namespace OFX
