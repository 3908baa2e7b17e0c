// Enum/string maps, exceptions and the host suite table.
#include "support/ofxsCore.h"

#include <cstring>
#include <mutex>

#include "support/api/ofx_status_names.h"
#include "support/ofxsHost.h"

namespace OFX {

namespace {

// Pairs an enum member with its API string; the three tables below are searched linearly in either
// direction.
template <class E>
struct NameOf {
  E value;
  const char* name;
};

const NameOf<ContextEnum> kContexts[] = {
    {eContextGenerator, kOfxImageEffectContextGenerator}, {eContextFilter, kOfxImageEffectContextFilter},
    {eContextTransition, kOfxImageEffectContextTransition}, {eContextPaint, kOfxImageEffectContextPaint},
    {eContextGeneral, kOfxImageEffectContextGeneral},     {eContextRetimer, kOfxImageEffectContextRetimer},
};
// eBitDepthCustom has no row here, so it maps back to kOfxBitDepthNone and any unlisted string
// maps to it.
const NameOf<BitDepthEnum> kDepths[] = {
    {eBitDepthNone, kOfxBitDepthNone},   {eBitDepthUByte, kOfxBitDepthByte}, {eBitDepthUShort, kOfxBitDepthShort},
    {eBitDepthHalf, kOfxBitDepthHalf},   {eBitDepthFloat, kOfxBitDepthFloat},
};
const NameOf<PixelComponentEnum> kComponents[] = {
    {ePixelComponentNone, kOfxImageComponentNone},
    {ePixelComponentRGBA, kOfxImageComponentRGBA},
    {ePixelComponentRGB, kOfxImageComponentRGB},
    {ePixelComponentAlpha, kOfxImageComponentAlpha},
};

// Returns the first row whose value matches, so if an enum value appeared twice the earlier name
// would win.
template <class E, size_t N>
const char* nameOf(const NameOf<E> (&table)[N], E value, const char* fallback) {
  for (const auto& entry : table)
    if (entry.value == value) return entry.name;
  return fallback;
}

// The comparison is exact and case-sensitive, so a string that differs only in case falls through
// to the fallback.
template <class E, size_t N>
E valueOf(const NameOf<E> (&table)[N], const std::string& name, E fallback) {
  for (const auto& entry : table)
    if (name == entry.name) return entry.value;
  return fallback;
}

const char* statusName(OfxStatus status) {
  const char* name = ofxStatusName(status);
  return name ? name : "OpenFX status (unnamed)";
}

// The table lives in a function-local static, so it is built on first use, and hostSuites()
// returns a view of it that setHost later overwrites.
HostSuites& mutableSuites() {
  static HostSuites suites;
  return suites;
}

template <class Suite>
const Suite* fetch(OfxHost* host, const char* name, int version) {
  // With a null host or no fetchSuite, every suite comes back null, so setHost(nullptr) clears the
  // table.
  if (!host || !host->fetchSuite) return nullptr;
  return static_cast<const Suite*>(host->fetchSuite(host->host, name, version));
}

}  // namespace

const char* mapContextEnumToString(ContextEnum c) { return nameOf(kContexts, c, ""); }
// eContextNone has no table row, so mapContextEnumToString gives it the fallback name, and unknown
// strings come back as eContextNone.
ContextEnum mapContextStringToEnum(const std::string& s) { return valueOf(kContexts, s, eContextNone); }
const char* mapBitDepthEnumToString(BitDepthEnum d) { return nameOf(kDepths, d, kOfxBitDepthNone); }
BitDepthEnum mapBitDepthStringToEnum(const std::string& s) {
  // An empty string is treated as no depth, while a non-empty unknown one becomes Custom:
  // "OfxBitDepthFloat" gives eBitDepthFloat, and "MyDepth" gives eBitDepthCustom.
  if (s.empty()) return eBitDepthNone;
  return valueOf(kDepths, s, eBitDepthCustom);
}
const char* mapPixelComponentEnumToString(PixelComponentEnum c) {
  return nameOf(kComponents, c, kOfxImageComponentNone);
}
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& s) {
  if (s.empty()) return ePixelComponentNone;
  return valueOf(kComponents, s, ePixelComponentCustom);
}

namespace Exception {
Suite::Suite(OfxStatus status) : status_(status) {}
// The name is a string literal, so the pointer stays valid after the exception object has been
// destroyed.
const char* Suite::what() const noexcept { return statusName(status_); }
}  // namespace Exception

void throwSuiteStatusException(OfxStatus status) { throw Exception::Suite(status); }
void throwHostMissingSuiteException(const std::string& suite) {
  throw Exception::HostInadequate("host lacks suite " + suite);
}

const HostSuites& hostSuites() { return mutableSuites(); }

namespace Private {
void setHost(OfxHost* host) {
  // Each field is fetched into a fresh, all-null HostSuites that then replaces the whole table, so
  // no suite from an earlier host can survive.
  HostSuites s;
  s.host = host;
  s.property = fetch<OfxPropertySuiteV1>(host, kOfxPropertySuite, 1);
  s.imageEffect = fetch<OfxImageEffectSuiteV1>(host, kOfxImageEffectSuite, 1);
  s.parameter = fetch<OfxParameterSuiteV1>(host, kOfxParameterSuite, 1);
  s.memory = fetch<OfxMemorySuiteV1>(host, kOfxMemorySuite, 1);
  s.multiThread = fetch<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
  s.message = fetch<OfxMessageSuiteV1>(host, kOfxMessageSuite, 1);
  mutableSuites() = s;
}
}  // namespace Private

}  // namespace OFX
