// The parametric parameter suite: curves of control points, the same at
// every time (this host does not animate them). Points set on a descriptor
// are the default curve of every instance made from it.
#include <cmath>
#include <mutex>

#include "EffectObjects.h"
#include "HostState.h"
#include "OfxApiAdditions.h"
#include "ParametricCurve.h"

namespace emulsa::host {
namespace {

// The curve of a parametric parameter, or the status saying why there is none.
OfxStatus curveOf(OfxParamHandle handle, int index, CurvePoints*& out) {
  // Callers hold paramValueMutex, since this may resize the parameter's curves.
  if (!handle) return kOfxStatErrBadHandle;
  Param* p = Param::fromHandle(handle);
  // A handle to a parameter that is not parametric counts as a bad handle.
  if (p->type != kOfxParamTypeParametric) return kOfxStatErrBadHandle;
  const int dimension = p->props.getInt(kOfxParamPropParametricDimension, 0, 1);
  if (index < 0 || index >= dimension) return kOfxStatErrBadIndex;
  // Curves are created on demand up to the declared dimension, so any index below it finds a
  // curve, empty at first.
  if (p->curves.size() < size_t(dimension)) p->curves.resize(size_t(dimension));
  out = &p->curves[size_t(index)];
  return kOfxStatOK;
}

// The time is ignored. Without points a curve is the identity, so a fresh parameter returns the
// position itself.
OfxStatus getValue(OfxParamHandle param, int index, OfxTime, double position, double* value) {
  std::lock_guard lock(paramValueMutex());
  CurvePoints* curve = nullptr;
  if (OfxStatus st = curveOf(param, index, curve); st != kOfxStatOK) return st;
  if (!value) return kOfxStatErrValue;
  *value = evaluateCurve(*curve, position);
  return kOfxStatOK;
}

OfxStatus getCount(OfxParamHandle param, int index, double, int* count) {
  std::lock_guard lock(paramValueMutex());
  CurvePoints* curve = nullptr;
  if (OfxStatus st = curveOf(param, index, curve); st != kOfxStatOK) return st;
  if (!count) return kOfxStatErrValue;
  *count = int(curve->size());
  return kOfxStatOK;
}

OfxStatus getPoint(OfxParamHandle param, int index, double, int nth, double* key, double* value) {
  std::lock_guard lock(paramValueMutex());
  CurvePoints* curve = nullptr;
  if (OfxStatus st = curveOf(param, index, curve); st != kOfxStatOK) return st;
  if (nth < 0 || size_t(nth) >= curve->size()) return kOfxStatErrBadIndex;
  if (key) *key = (*curve)[size_t(nth)].first;
  if (value) *value = (*curve)[size_t(nth)].second;
  return kOfxStatOK;
}

OfxStatus setPoint(OfxParamHandle param, int index, double, int nth, double key, double value, bool) {
  // Non-finite points are rejected before the lock, leaving the curve untouched.
  if (!std::isfinite(key) || !std::isfinite(value)) return kOfxStatErrValue;
  std::lock_guard lock(paramValueMutex());
  CurvePoints* curve = nullptr;
  if (OfxStatus st = curveOf(param, index, curve); st != kOfxStatOK) return st;
  if (nth < 0 || size_t(nth) >= curve->size()) return kOfxStatErrBadIndex;
  // A new position may move the point among the others.
  curve->erase(curve->begin() + nth);
  // Re-adding may merge with a point already near the new key, so the curve can lose one point.
  // For example, moving the middle of points at 0, 0.5 and 1 to key 1 leaves two points.
  addCurvePoint(*curve, key, value);
  Param::fromHandle(param)->valueSet = true;
  return kOfxStatOK;
}

OfxStatus addPoint(OfxParamHandle param, int index, double, double key, double value, bool) {
  if (!std::isfinite(key) || !std::isfinite(value)) return kOfxStatErrValue;
  std::lock_guard lock(paramValueMutex());
  CurvePoints* curve = nullptr;
  if (OfxStatus st = curveOf(param, index, curve); st != kOfxStatOK) return st;
  // A key near an existing point replaces that point instead of adding a new one.
  addCurvePoint(*curve, key, value);
  Param::fromHandle(param)->valueSet = true;
  return kOfxStatOK;
}

OfxStatus deletePoint(OfxParamHandle param, int index, int nth) {
  std::lock_guard lock(paramValueMutex());
  CurvePoints* curve = nullptr;
  if (OfxStatus st = curveOf(param, index, curve); st != kOfxStatOK) return st;
  if (nth < 0 || size_t(nth) >= curve->size()) return kOfxStatErrBadIndex;
  curve->erase(curve->begin() + nth);
  Param::fromHandle(param)->valueSet = true;
  return kOfxStatOK;
}

OfxStatus deleteAll(OfxParamHandle param, int index) {
  std::lock_guard lock(paramValueMutex());
  CurvePoints* curve = nullptr;
  if (OfxStatus st = curveOf(param, index, curve); st != kOfxStatOK) return st;
  // An emptied curve evaluates as the identity again.
  curve->clear();
  Param::fromHandle(param)->valueSet = true;
  return kOfxStatOK;
}

// The order must match the fields of OfxParametricParameterSuiteV1.
const OfxParametricParameterSuiteV1 kSuite = {getValue, getCount, getPoint, setPoint, addPoint, deletePoint, deleteAll};

}  // namespace

const void* parametricParameterSuiteV1() { return &kSuite; }

}  // namespace emulsa::host
