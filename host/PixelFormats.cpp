/*
 * Converts between float RGBA pixel arrays and packed byte arrays of 8-bit, 16-bit or float
 * components in RGBA, RGB or Alpha layout. Both directions check the depth and map the components
 * to the RGBA channels they carry. They then dispatch on depth to a template that scales by 255,
 * 65535 or 1.
 */
#include "PixelFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "SuiteParts.h"

namespace emulsa::host {
namespace {

template <typename T>
T quantise(float v, float scale) {
  // NaN becomes 0, and values are clamped before rounding. For example, 0.5 at 8 bits is 127.5,
  // which rounds to 128.
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<T>(std::lround(c * scale));
}

template <typename T>
void pack(const std::vector<float>& rgba, const std::vector<int>& channels, float scale, unsigned char* out) {
  const size_t n = rgba.size() / 4;
  T* dst = reinterpret_cast<T*>(out);
  for (size_t i = 0; i < n; ++i)
    for (int c : channels) {
      const float v = rgba[4 * i + size_t(c)];
      // Float output keeps values as they are, unclamped.
      if constexpr (std::is_same_v<T, float>) *dst++ = v;
      else *dst++ = quantise<T>(v, scale);
    }
}

template <typename T>
void unpack(const unsigned char* in, size_t n, int count, float scale, std::vector<float>& rgba) {
  const T* src = reinterpret_cast<const T*>(in);
  for (size_t i = 0; i < n; ++i) {
    float v[4];
    // Pixel i's components start at i times count; for example, the third pixel of RGB data starts
    // at index 6.
    for (int c = 0; c < count; ++c) v[c] = static_cast<float>(src[i * size_t(count) + size_t(c)]) / scale;
    float* o = &rgba[4 * i];
    if (count == 4) std::memcpy(o, v, sizeof v);
    else if (count == 3) o[0] = v[0], o[1] = v[1], o[2] = v[2], o[3] = 1.0f;
    else o[0] = o[1] = o[2] = o[3] = v[0];
  }
}

std::vector<int> channelsOf(const std::string& components) {
  if (components == kOfxImageComponentRGBA) return {0, 1, 2, 3};
  if (components == kOfxImageComponentRGB) return {0, 1, 2};
  if (components == kOfxImageComponentAlpha) return {3};
  // Throwing here makes both directions reject any other component layout.
  throw std::invalid_argument("the host cannot convert images to components " + components);
}

}  // namespace

bool hostConvertsDepth(const std::string& depth) {
  return depth == kOfxBitDepthByte || depth == kOfxBitDepthShort || depth == kOfxBitDepthFloat;
}

std::vector<unsigned char> packPixels(const std::vector<float>& rgba, const std::string& depth,
                                      const std::string& components) {
  // The depth is checked before the components, so a bad depth is reported first.
  if (!hostConvertsDepth(depth)) throw std::invalid_argument("the host cannot convert images to depth " + depth);
  const std::vector<int> channels = channelsOf(components);
  // The size is pixels times kept channels times bytes per component, which is exactly what pack
  // writes.
  std::vector<unsigned char> out(rgba.size() / 4 * channels.size() * size_t(bytesPerComponent(depth)));
  if (depth == kOfxBitDepthByte) pack<uint8_t>(rgba, channels, 255.0f, out.data());
  else if (depth == kOfxBitDepthShort) pack<uint16_t>(rgba, channels, 65535.0f, out.data());
  else pack<float>(rgba, channels, 1.0f, out.data());
  return out;
}

std::vector<float> unpackPixels(const std::vector<unsigned char>& bytes, size_t pixelCount, const std::string& depth,
                                const std::string& components) {
  if (!hostConvertsDepth(depth)) throw std::invalid_argument("the host cannot convert images from depth " + depth);
  const int count = int(channelsOf(components).size());
  // Checking the size before unpacking keeps every read inside bytes.
  if (bytes.size() != pixelCount * size_t(count) * size_t(bytesPerComponent(depth)))
    throw std::invalid_argument("image data does not match its format");
  std::vector<float> rgba(pixelCount * 4);
  if (depth == kOfxBitDepthByte) unpack<uint8_t>(bytes.data(), pixelCount, count, 255.0f, rgba);
  else if (depth == kOfxBitDepthShort) unpack<uint16_t>(bytes.data(), pixelCount, count, 65535.0f, rgba);
  else unpack<float>(bytes.data(), pixelCount, count, 1.0f, rgba);
  return rgba;
}

}  // namespace emulsa::host
