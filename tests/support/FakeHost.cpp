/*
 * Implements an in-memory host for tests, where each C handle is the address of a Props, Effect or
 * Param struct and is cast back by the small helpers below. A property is a name mapped to a
 * vector of variants, so one name can hold several indexed values of mixed types. The property,
 * image effect, parameter and multi-thread suites are tables of capture-free lambdas, built once
 * at static initialisation. fetchSuite hands them out by name and version, gated by the flags on
 * the single host() object. The lambdas cannot capture, so they also read their configuration and
 * counters from host(); a test sets fields there, calls install(), and uninstall() resets them.
 */
#include "FakeHost.h"

#include <cstdarg>
#include <cstring>
#include <thread>

namespace fake {

namespace {
// A handle cast back here is only meaningful if it came from handle() on the same struct type.
Props* P(OfxPropertySetHandle h) { return reinterpret_cast<Props*>(h); }
Effect* E(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }
Param* PA(OfxParamHandle h) { return reinterpret_cast<Param*>(h); }
// An effect's parameter set is the effect itself.
Effect* ES(OfxParamSetHandle h) { return reinterpret_cast<Effect*>(h); }

// Stores v at index idx of the named property, creating the property on first use.
template <class T>
OfxStatus setValue(OfxPropertySetHandle h, const char* name, int idx, T v) {
  Props* p = P(h);
  if (!p || idx < 0) return kOfxStatErrBadHandle;
  // Names listed in Props::unknown are refused even though nothing is stored for them, so a test
  // can act as a host that lacks a property.
  if (p->unknown.count(name)) return kOfxStatErrUnknown;
  auto& vec = p->values[name];
  // Writing past the end pads with value-initialised T. For example, setting index 2 of an empty
  // property gives three entries, and entries 0 and 1 hold T{} (0, 0.0, "" or nullptr).
  if (static_cast<size_t>(idx) >= vec.size()) vec.resize(static_cast<size_t>(idx) + 1, T{});
  vec[static_cast<size_t>(idx)] = v;
  return kOfxStatOK;
}

// Reads are strictly typed: an int stored under a name and read as double returns
// kOfxStatErrValue, with no conversion.
template <class T>
OfxStatus getValue(OfxPropertySetHandle h, const char* name, int idx, T* out) {
  Props* p = P(h);
  if (!p) return kOfxStatErrBadHandle;
  auto it = p->values.find(name);
  if (it == p->values.end()) return kOfxStatErrUnknown;
  if (idx < 0 || static_cast<size_t>(idx) >= it->second.size()) return kOfxStatErrBadIndex;
  const T* v = std::get_if<T>(&it->second[static_cast<size_t>(idx)]);
  if (!v) return kOfxStatErrValue;
  *out = *v;
  return kOfxStatOK;
}

// The returned char* points into the stored std::string, so it is valid only until that entry is
// overwritten or its Props is destroyed.
OfxStatus getString(OfxPropertySetHandle h, const char* name, int idx, char** out) {
  Props* p = P(h);
  if (!p) return kOfxStatErrBadHandle;
  auto it = p->values.find(name);
  if (it == p->values.end()) return kOfxStatErrUnknown;
  if (idx < 0 || static_cast<size_t>(idx) >= it->second.size()) return kOfxStatErrBadIndex;
  auto* v = std::get_if<std::string>(&it->second[static_cast<size_t>(idx)]);
  if (!v) return kOfxStatErrValue;
  *out = v->data();
  return kOfxStatOK;
}

// The count includes padding entries, so a property with only index 2 written reports 3.
OfxStatus getDimension(OfxPropertySetHandle h, const char* name, int* count) {
  Props* p = P(h);
  if (!p) return kOfxStatErrBadHandle;
  auto it = p->values.find(name);
  if (it == p->values.end()) return kOfxStatErrUnknown;
  *count = static_cast<int>(it->second.size());
  return kOfxStatOK;
}

OfxPropertySuiteV1 makePropertySuite() {
  OfxPropertySuiteV1 s{};
  s.propSetPointer = [](OfxPropertySetHandle h, const char* n, int i, void* v) { return setValue<void*>(h, n, i, v); };
  s.propSetString = [](OfxPropertySetHandle h, const char* n, int i, const char* v) {
    return setValue<std::string>(h, n, i, std::string(v));
  };
  s.propSetDouble = [](OfxPropertySetHandle h, const char* n, int i, double v) { return setValue<double>(h, n, i, v); };
  s.propSetInt = [](OfxPropertySetHandle h, const char* n, int i, int v) { return setValue<int>(h, n, i, v); };
  s.propGetPointer = [](OfxPropertySetHandle h, const char* n, int i, void** v) { return getValue<void*>(h, n, i, v); };
  s.propGetString = &getString;
  s.propGetDouble = [](OfxPropertySetHandle h, const char* n, int i, double* v) { return getValue<double>(h, n, i, v); };
  s.propGetInt = [](OfxPropertySetHandle h, const char* n, int i, int* v) { return getValue<int>(h, n, i, v); };
  s.propGetDimension = &getDimension;
  return s;
}

OfxImageEffectSuiteV1 makeImageEffectSuite() {
  OfxImageEffectSuiteV1 s{};
  // The effect's own property set is returned; no copy is made.
  s.getPropertySet = [](OfxImageEffectHandle h, OfxPropertySetHandle* out) {
    *out = E(h)->props.handle();
    return kOfxStatOK;
  };
  // The parameter set handle is the Effect pointer itself, which ES() turns back into an Effect.
  s.getParamSet = [](OfxImageEffectHandle h, OfxParamSetHandle* out) {
    *out = reinterpret_cast<OfxParamSetHandle>(E(h));
    return kOfxStatOK;
  };
  // Defining a clip name a second time returns the existing Props rather than a fresh one.
  s.clipDefine = [](OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* out) {
    auto& clip = E(h)->clips[name];
    if (!clip) clip = std::make_unique<Props>();
    *out = clip->handle();
    return kOfxStatOK;
  };
  // The clip handle and the clip's property handle are the same Props address; the property output
  // is optional.
  s.clipGetHandle = [](OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                       OfxPropertySetHandle* out) {
    auto it = E(h)->clips.find(name);
    if (it == E(h)->clips.end()) return kOfxStatErrUnknown;
    *clip = reinterpret_cast<OfxImageClipHandle>(it->second.get());
    if (out) *out = it->second->handle();
    return kOfxStatOK;
  };
  s.abort = [](OfxImageEffectHandle h) { return E(h)->abortAnswer; };
  // A test that sets memoryAllocStatus to an error gets that status back with nothing allocated or
  // counted. Each successful block is filled with 0xAB, so tests can tell host memory from zeroed
  // heap memory.
  s.imageMemoryAlloc = [](OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* out) {
    if (host().memoryAllocStatus != kOfxStatOK) return host().memoryAllocStatus;
    ++host().liveAllocations;
    *out = reinterpret_cast<OfxImageMemoryHandle>(new std::vector<unsigned char>(n, 0xAB));
    return kOfxStatOK;
  };
  // Each free lowers liveAllocations, so a balanced test ends at 0.
  s.imageMemoryFree = [](OfxImageMemoryHandle m) {
    --host().liveAllocations;
    delete reinterpret_cast<std::vector<unsigned char>*>(m);
    return kOfxStatOK;
  };
  s.imageMemoryLock = [](OfxImageMemoryHandle m, void** out) {
    *out = reinterpret_cast<std::vector<unsigned char>*>(m)->data();
    return kOfxStatOK;
  };
  // Blocks never move, so there is nothing to unlock.
  s.imageMemoryUnlock = [](OfxImageMemoryHandle) { return kOfxStatOK; };
  return s;
}

// The time is ignored. The single variadic output is read with the pointer type that matches the
// parameter's type. For any other type nothing is written, and the call still returns OK.
OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  Param* p = PA(h);
  va_list args;
  va_start(args, time);
  if (p->type == kOfxParamTypeDouble) *va_arg(args, double*) = p->doubleValue;
  else if (p->type == kOfxParamTypeChoice) *va_arg(args, int*) = p->intValue;
  else if (p->type == kOfxParamTypeString) *va_arg(args, char**) = p->stringValue.data();
  va_end(args);
  return kOfxStatOK;
}

OfxParameterSuiteV1 makeParameterSuite() {
  OfxParameterSuiteV1 s{};
  // Redefining a name returns kOfxStatErrExists and leaves the existing parameter untouched. A new
  // parameter's type is also recorded as its kOfxParamPropType property.
  s.paramDefine = [](OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* out) {
    auto& param = ES(set)->params[name];
    if (param) return kOfxStatErrExists;
    param = std::make_unique<Param>();
    param->type = type;
    param->props.values[kOfxParamPropType] = {std::string(type)};
    *out = param->props.handle();
    return kOfxStatOK;
  };
  s.paramGetHandle = [](OfxParamSetHandle set, const char* name, OfxParamHandle* param, OfxPropertySetHandle* out) {
    auto it = ES(set)->params.find(name);
    if (it == ES(set)->params.end()) return kOfxStatErrUnknown;
    *param = reinterpret_cast<OfxParamHandle>(it->second.get());
    if (out) *out = it->second->props.handle();
    return kOfxStatOK;
  };
  s.paramGetValueAtTime = &paramGetValueAtTime;
  return s;
}

OfxMultiThreadSuiteV1 makeMultiThreadSuite() {
  OfxMultiThreadSuiteV1 s{};
  // One std::thread is started per requested thread, each passed its own copied index i and the
  // total n; n of 0 starts none. All threads are joined before the configured status is returned,
  // whatever the workers did.
  s.multiThread = [](OfxThreadFunctionV1 func, unsigned int n, void* arg) {
    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < n; ++i) threads.emplace_back([=] { func(i, n, arg); });
    for (auto& t : threads) t.join();
    return host().multiThreadStatus;
  };
  s.multiThreadNumCPUs = [](unsigned int* n) {
    *n = host().numCPUs;
    return kOfxStatOK;
  };
  return s;
}

// These have static storage, so the suite pointers from fetchSuite stay valid across install and
// uninstall.
const OfxPropertySuiteV1 s_property = makePropertySuite();
const OfxImageEffectSuiteV1 s_imageEffect = makeImageEffectSuite();
const OfxParameterSuiteV1 s_parameter = makeParameterSuite();
const OfxMultiThreadSuiteV1 s_multiThread = makeMultiThreadSuite();

const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
  const Host& h = host();
  // Only version 1 is served. A suite whose with* flag is cleared, or an unknown name, yields
  // nullptr, which lets a test act as a host lacking that suite.
  if (version != 1) return nullptr;
  if (h.withProperty && !std::strcmp(name, kOfxPropertySuite)) return &s_property;
  if (h.withImageEffect && !std::strcmp(name, kOfxImageEffectSuite)) return &s_imageEffect;
  if (h.withParameter && !std::strcmp(name, kOfxParameterSuite)) return &s_parameter;
  if (h.withMultiThread && !std::strcmp(name, kOfxMultiThreadSuite)) return &s_multiThread;
  return nullptr;
}
}  // namespace

// Returns the number of stored entries, or 0 for a name never set.
size_t Props::count(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? 0 : it->second.size();
}

// The one shared host instance that both tests and the suite lambdas use.
Host& host() {
  static Host h;
  return h;
}

// Both host fields are filled in before the host is handed to the support layer.
void Host::install() {
  ofxHost.host = hostProps.handle();
  ofxHost.fetchSuite = &fetchSuite;
  OFX::Private::setHost(&ofxHost);
}

// The support layer is detached first, then every field returns to its default: all suites on, one
// CPU, OK statuses and zero allocations.
void Host::uninstall() {
  OFX::Private::setHost(nullptr);
  host() = Host{};
}

}  // namespace fake
