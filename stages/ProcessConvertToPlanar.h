// Splits an interleaved RGBA float image into the three planes of a planar
// buffer; alpha is dropped. Values are copied bit for bit.
#pragma once

#include "PlanarPixel.h"
#include "ofxsImageEffect.h"
#include "ofxsProcessing.h"

class ProcessConvertToPlanar : public OFX::ImageProcessor {
 public:
  // Image pixel (x, y) lands at interior (x - bounds.x1, y - bounds.y1) of the
  // destination, bounds being the source image's. Margins are not written.
  ProcessConvertToPlanar(OFX::ImageEffect& effect, OFX::Image* source, PlanarPixel& destination);
  ~ProcessConvertToPlanar() override;

  void processImagesOpenCL() override;
  void processImagesCuda() override;
  void processImagesMetal() override;
  void multiThreadProcessImages(OfxRectI window) override;

 private:
  OFX::Image* m_Source;
  PlanarPixel m_Destination;
};

// Whether an image is one the conversions can address: float RGBA with data.
bool isFloatRGBA(const OFX::Image* image);
