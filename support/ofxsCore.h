// C++ support layer over the OpenFX C API: enums, exceptions, logging,
// host suites, image memory and multi-threading.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/api/ofx_api.h"

namespace OFX {

enum ContextEnum {
  eContextNone,
  eContextGenerator,
  eContextFilter,
  eContextTransition,
  eContextPaint,
  eContextGeneral,
  eContextRetimer,
};

enum BitDepthEnum { eBitDepthNone, eBitDepthUByte, eBitDepthUShort, eBitDepthHalf, eBitDepthFloat, eBitDepthCustom };

enum PixelComponentEnum {
  ePixelComponentNone,
  ePixelComponentRGBA,
  ePixelComponentRGB,
  ePixelComponentAlpha,
  ePixelComponentCustom,
};

enum PreMultiplicationEnum { eImageOpaque, eImagePreMultiplied, eImageUnPreMultiplied };
enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper, eFieldSingle, eFieldDoubled };

// Conversions between the enums and the API's strings. Unknown strings map to
// the "None"/"Custom" members; they never throw.
const char* mapContextEnumToString(ContextEnum c);
ContextEnum mapContextStringToEnum(const std::string& s);
const char* mapBitDepthEnumToString(BitDepthEnum d);
BitDepthEnum mapBitDepthStringToEnum(const std::string& s);
const char* mapPixelComponentEnumToString(PixelComponentEnum c);
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& s);

namespace Exception {
// Thrown to make the current action return `status` to the host.
class Suite : public std::exception {
 public:
  explicit Suite(OfxStatus status);
  OfxStatus status() const noexcept { return status_; }
  const char* what() const noexcept override;

 private:
  OfxStatus status_;
};
// A property or suite the host does not provide.
class PropertyUnknownToHost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class PropertyValueIllegalToHost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class HostInadequate : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace Exception

[[noreturn]] void throwSuiteStatusException(OfxStatus status);
[[noreturn]] void throwHostMissingSuiteException(const std::string& suite);

// The host's suites, fetched when the host is set. Null where the host
// does not provide a suite.
struct HostSuites {
  OfxHost* host = nullptr;
  const OfxPropertySuiteV1* property = nullptr;
  const OfxImageEffectSuiteV1* imageEffect = nullptr;
  const OfxParameterSuiteV1* parameter = nullptr;
  const OfxMemorySuiteV1* memory = nullptr;
  const OfxMultiThreadSuiteV1* multiThread = nullptr;
  const OfxMessageSuiteV1* message = nullptr;
};
const HostSuites& hostSuites();

namespace Log {
// Opens the file named by OFX_PLUGIN_LOGFILE (default "ofxPluginLog.txt")
// when logging is enabled; returns whether a log file is open.
bool open();
void close();
bool isOpen();
// Writes one line with printf formatting, only while a file is open.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace Log

class ImageEffect;

// Host image memory for one effect instance: allocated on construction,
// locked with lock(), freed on destruction.
class ImageMemory {
 public:
  ImageMemory(size_t nBytes, ImageEffect* effect = nullptr);
  ~ImageMemory();
  ImageMemory(const ImageMemory&) = delete;
  ImageMemory& operator=(const ImageMemory&) = delete;
  void* lock();
  void unlock();

 private:
  // Host memory when the host has an image effect suite, else zeroed heap.
  OfxImageMemoryHandle handle_ = nullptr;
  unsigned char* heap_ = nullptr;
};

namespace MultiThread {
// Runs multiThreadFunction(i, n) for i in 0..n-1 through the host's
// multi-thread suite (on the calling thread when there is none or n <= 1).
class Processor {
 public:
  virtual ~Processor() = default;
  virtual void multiThreadFunction(unsigned int threadIndex, unsigned int threadMax) = 0;
  virtual void multiThread(unsigned int nCPUs = 0);
};
unsigned int getNumCPUs();
unsigned int getThreadIndex();
bool isSpawnedThread();
}  // namespace MultiThread

}  // namespace OFX
