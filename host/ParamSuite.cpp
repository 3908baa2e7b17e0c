// The parameter suite. Values do not animate in this host: a value set at
// any time is the value at every time. Value access is serialised because
// renders on several threads read parameters while the host may set them.
#include <cstdarg>
#include <mutex>

#include "EffectObjects.h"
#include "HostState.h"

namespace emulsa::host {
// One mutex guards the values of all parameters. The parametric suite takes it too, so numbers and
// curves never change in the middle of a read. The function-local static is built on first use.
std::mutex& paramValueMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

// The checks run in order. A null set gives a bad-handle status, a null type or a null or empty
// name gives a value error, a name already in the set gives kOfxStatErrExists, and a type that
// defineParam rejects gives kOfxStatErrUnknown. Nothing is added unless every check passes.
OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* out) {
  if (!set) return kOfxStatErrBadHandle;
  if (!type || !name || !*name) return kOfxStatErrValue;
  ParamSet* s = ParamSet::fromHandle(set);
  if (s->find(name)) return kOfxStatErrExists;
  auto param = std::make_unique<Param>();
  if (!defineParam(*param, type, name)) return kOfxStatErrUnknown;
  // The property handle is taken before the move. Moving the unique_ptr into the set keeps the
  // Param at the same address, so the handle stays valid.
  if (out) *out = param->props.handle();
  s->params.push_back(std::move(param));
  return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  if (!set) return kOfxStatErrBadHandle;
  if (!name || !param) return kOfxStatErrValue;
  Param* p = ParamSet::fromHandle(set)->find(name);
  if (!p) return kOfxStatErrUnknown;
  *param = p->handle();
  if (props) *props = p->props.handle();
  return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle set, OfxPropertySetHandle* out) {
  if (!set) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  *out = ParamSet::fromHandle(set)->props.handle();
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* out) {
  if (!param) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  *out = Param::fromHandle(param)->props.handle();
  return kOfxStatOK;
}

// Writes the value into the pointers of the argument list: double* for the
// floating types, int* for the integer, boolean and choice types, and
// const char** for strings, one pointer per component.
OfxStatus readValue(Param* p, va_list args) {
  // A count of zero marks a type that holds no value.
  const int n = paramValueCount(p->type);
  if (n == 0) return kOfxStatErrUnsupported;
  std::lock_guard lock(paramValueMutex());
  if (paramHoldsDoubles(p->type)) {
    // Every component consumes one argument, even a null one, so later pointers stay aligned. For
    // example, a three-double parameter given (&x, nullptr, &z) fills x and z.
    for (int i = 0; i < n; ++i)
      if (double* out = va_arg(args, double*)) *out = p->doubles[static_cast<size_t>(i)];
  } else if (paramHoldsInts(p->type)) {
    for (int i = 0; i < n; ++i)
      if (int* out = va_arg(args, int*)) *out = p->ints[static_cast<size_t>(i)];
  } else {
    // The pointer stays valid until the value next changes.
    if (const char** out = va_arg(args, const char**)) *out = p->text.c_str();
  }
  return kOfxStatOK;
}

OfxStatus writeValue(Param* p, va_list args) {
  const int n = paramValueCount(p->type);
  if (n == 0) return kOfxStatErrUnsupported;
  std::lock_guard lock(paramValueMutex());
  p->valueSet = true;
  if (paramHoldsDoubles(p->type)) {
    // Variadic arguments arrive promoted, so float components are read as double and bool or short
    // ones as int.
    for (int i = 0; i < n; ++i) p->doubles[static_cast<size_t>(i)] = va_arg(args, double);
  } else if (paramHoldsInts(p->type)) {
    for (int i = 0; i < n; ++i) p->ints[static_cast<size_t>(i)] = va_arg(args, int);
  } else {
    const char* text = va_arg(args, const char*);
    // A null string leaves the old text in place.
    if (!text) return kOfxStatErrValue;
    p->text = text;
  }
  return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle param, ...) {
  if (!param) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, param);
  const OfxStatus st = readValue(Param::fromHandle(param), args);
  va_end(args);
  return st;
}

// The time is ignored, and readValue gives the same value at every time.
OfxStatus paramGetValueAtTime(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, time);
  const OfxStatus st = readValue(Param::fromHandle(param), args);
  va_end(args);
  return st;
}

// Values are constant over time: the derivative is zero and the integral
// is the value times the interval.
OfxStatus paramGetDerivative(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  Param* p = Param::fromHandle(param);
  // Only floating-point types have a derivative, and the others report unsupported. No value is
  // read, so no lock is taken.
  if (!paramHoldsDoubles(p->type)) return kOfxStatErrUnsupported;
  va_list args;
  va_start(args, time);
  for (int i = 0; i < paramValueCount(p->type); ++i)
    if (double* out = va_arg(args, double*)) *out = 0.0;
  va_end(args);
  return kOfxStatOK;
}

OfxStatus paramGetIntegral(OfxParamHandle param, OfxTime time1, OfxTime time2, ...) {
  if (!param) return kOfxStatErrBadHandle;
  Param* p = Param::fromHandle(param);
  if (!paramHoldsDoubles(p->type)) return kOfxStatErrUnsupported;
  va_list args;
  va_start(args, time2);
  std::lock_guard lock(paramValueMutex());
  for (int i = 0; i < paramValueCount(p->type); ++i)
    if (double* out = va_arg(args, double*)) *out = p->doubles[static_cast<size_t>(i)] * (time2 - time1);
  va_end(args);
  return kOfxStatOK;
}

OfxStatus paramSetValue(OfxParamHandle param, ...) {
  if (!param) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, param);
  const OfxStatus st = writeValue(Param::fromHandle(param), args);
  va_end(args);
  return st;
}

OfxStatus paramSetValueAtTime(OfxParamHandle param, OfxTime time, ...) {
  if (!param) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, time);
  const OfxStatus st = writeValue(Param::fromHandle(param), args);
  va_end(args);
  return st;
}

// No parameter has keyframes, so the count is always zero. The key functions below report a bad
// index or failure for any key they are asked about, and deleting all keys has nothing to do.
OfxStatus paramGetNumKeys(OfxParamHandle param, unsigned* count) {
  if (!param) return kOfxStatErrBadHandle;
  if (!count) return kOfxStatErrValue;
  *count = 0;
  return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle param, unsigned, OfxTime*) {
  return param ? kOfxStatErrBadIndex : kOfxStatErrBadHandle;
}

OfxStatus paramGetKeyIndex(OfxParamHandle param, OfxTime, int, int*) {
  return param ? kOfxStatFailed : kOfxStatErrBadHandle;
}

OfxStatus paramDeleteKey(OfxParamHandle param, OfxTime) { return param ? kOfxStatErrBadIndex : kOfxStatErrBadHandle; }

OfxStatus paramDeleteAllKeys(OfxParamHandle param) { return param ? kOfxStatOK : kOfxStatErrBadHandle; }

OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime, const OfxRangeD*) {
  if (!to || !from) return kOfxStatErrBadHandle;
  Param* dst = Param::fromHandle(to);
  Param* src = Param::fromHandle(from);
  // Only parameters of the same type are copied. The time and range arguments are ignored, and all
  // three value stores are copied whichever one the type uses.
  if (dst->type != src->type) return kOfxStatErrValue;
  std::lock_guard lock(paramValueMutex());
  dst->doubles = src->doubles;
  dst->ints = src->ints;
  dst->text = src->text;
  return kOfxStatOK;
}

// Edit brackets only check the handle, because values take effect as soon as they are set.
OfxStatus paramEditBegin(OfxParamSetHandle set, const char*) { return set ? kOfxStatOK : kOfxStatErrBadHandle; }
OfxStatus paramEditEnd(OfxParamSetHandle set) { return set ? kOfxStatOK : kOfxStatErrBadHandle; }

// This uses positional aggregate initialisation. The order must match the function fields of
// OfxParameterSuiteV1, or a plug-in would call the wrong function.
const OfxParameterSuiteV1 kSuite = {
    paramDefine,      paramGetHandle,     paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,   paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,  paramGetKeyTime,    paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,        paramEditBegin,     paramEditEnd};

}  // namespace

// The table is a static constant, so the pointer stays valid for the life of the program.
const void* parameterSuiteV1() { return &kSuite; }

}  // namespace emulsa::host
