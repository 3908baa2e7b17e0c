// Typed access to one host property set through the property suite.
#include <string>

#include "support/ofxsParam.h"

namespace OFX {

namespace {
// Suite to use, or null when a failure is to be ignored.
const OfxPropertySuiteV1* suiteFor(OfxPropertySetHandle handle, bool throwOnFailure) {
  // The suite is checked before the handle, so a missing suite is reported as such even when the
  // handle is also null; in non-throwing mode a null return makes each caller skip the host call
  // and return its default.
  const OfxPropertySuiteV1* suite = hostSuites().property;
  if (!suite) {
    if (throwOnFailure) throwHostMissingSuiteException(kOfxPropertySuite);
    return nullptr;
  }
  if (!handle) {
    if (throwOnFailure) throw Exception::Suite(kOfxStatErrBadHandle);
    return nullptr;
  }
  return suite;
}

// In non-throwing mode every failing status is dropped. Otherwise kOfxStatErrUnknown and
// kOfxStatErrValue get their own property-named exceptions, and any other status becomes a generic
// suite exception.
void check(OfxStatus status, const char* property, bool throwOnFailure) {
  if (status == kOfxStatOK || !throwOnFailure) return;
  if (status == kOfxStatErrUnknown) throw Exception::PropertyUnknownToHost(property);
  if (status == kOfxStatErrValue) throw Exception::PropertyValueIllegalToHost(property);
  throw Exception::Suite(status);
}
}  // namespace

// Setters return nothing, so with throwOnFailure false a failed set leaves no trace; the string's
// characters are passed only for the duration of the call.
void PropertySet::propSetString(const char* property, const std::string& value, int idx, bool throwOnFailure) {
  if (auto* s = suiteFor(handle_, throwOnFailure))
    check(s->propSetString(handle_, property, idx, value.c_str()), property, throwOnFailure);
}

void PropertySet::propSetInt(const char* property, int value, int idx, bool throwOnFailure) {
  if (auto* s = suiteFor(handle_, throwOnFailure))
    check(s->propSetInt(handle_, property, idx, value), property, throwOnFailure);
}

void PropertySet::propSetDouble(const char* property, double value, int idx, bool throwOnFailure) {
  if (auto* s = suiteFor(handle_, throwOnFailure))
    check(s->propSetDouble(handle_, property, idx, value), property, throwOnFailure);
}

void PropertySet::propSetPointer(const char* property, void* value, int idx, bool throwOnFailure) {
  if (auto* s = suiteFor(handle_, throwOnFailure))
    check(s->propSetPointer(handle_, property, idx, value), property, throwOnFailure);
}

// Yields an empty string when the host fails or hands back a null pointer; otherwise the host's
// characters are copied into the returned string.
std::string PropertySet::propGetString(const char* property, int idx, bool throwOnFailure) const {
  auto* s = suiteFor(handle_, throwOnFailure);
  if (!s) return {};
  char* value = nullptr;
  const OfxStatus status = s->propGetString(handle_, property, idx, &value);
  check(status, property, throwOnFailure);
  return status == kOfxStatOK && value ? std::string(value) : std::string();
}

// In non-throwing mode a failure returns 0, which cannot be told apart from a stored 0.
int PropertySet::propGetInt(const char* property, int idx, bool throwOnFailure) const {
  auto* s = suiteFor(handle_, throwOnFailure);
  if (!s) return 0;
  int value = 0;
  const OfxStatus status = s->propGetInt(handle_, property, idx, &value);
  check(status, property, throwOnFailure);
  return status == kOfxStatOK ? value : 0;
}

double PropertySet::propGetDouble(const char* property, int idx, bool throwOnFailure) const {
  auto* s = suiteFor(handle_, throwOnFailure);
  if (!s) return 0.0;
  double value = 0.0;
  const OfxStatus status = s->propGetDouble(handle_, property, idx, &value);
  check(status, property, throwOnFailure);
  return status == kOfxStatOK ? value : 0.0;
}

void* PropertySet::propGetPointer(const char* property, int idx, bool throwOnFailure) const {
  auto* s = suiteFor(handle_, throwOnFailure);
  if (!s) return nullptr;
  void* value = nullptr;
  const OfxStatus status = s->propGetPointer(handle_, property, idx, &value);
  check(status, property, throwOnFailure);
  return status == kOfxStatOK ? value : nullptr;
}

// A failure returns 0, the same count as a property with no values.
int PropertySet::propGetDimension(const char* property, bool throwOnFailure) const {
  auto* s = suiteFor(handle_, throwOnFailure);
  if (!s) return 0;
  int count = 0;
  const OfxStatus status = s->propGetDimension(handle_, property, &count);
  check(status, property, throwOnFailure);
  return status == kOfxStatOK ? count : 0;
}

// Always uses throwing mode: no flag lets a failed reset pass silently.
void PropertySet::propReset(const char* property) {
  if (auto* s = suiteFor(handle_, true)) check(s->propReset(handle_, property), property, true);
}

}  // namespace OFX
