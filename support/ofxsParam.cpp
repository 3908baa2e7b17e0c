// Parameter descriptors (describe time) and parameter instances.
#include "support/ofxsParam.h"

namespace OFX {

namespace {
// Throws through throwHostMissingSuiteException when no parameter suite is loaded. Every instance
// getter and setter goes through here, so none of them dereferences a null suite.
const OfxParameterSuiteV1& paramSuite() {
  const OfxParameterSuiteV1* suite = hostSuites().parameter;
  if (!suite) throwHostMissingSuiteException(kOfxParameterSuite);
  return *suite;
}

// Any non-OK status from the parameter suite becomes Exception::Suite carrying that status.
void check(OfxStatus status) {
  if (status != kOfxStatOK) throw Exception::Suite(status);
}

// Maps the enum to the host's type string. eDoubleTypePlain, and any value outside the listed
// cases, falls through to the plain type.
const char* doubleTypeName(DoubleTypeEnum type) {
  switch (type) {
    case eDoubleTypeAngle: return kOfxParamDoubleTypeAngle;
    case eDoubleTypeScale: return kOfxParamDoubleTypeScale;
    case eDoubleTypeTime: return kOfxParamDoubleTypeTime;
    case eDoubleTypeAbsoluteTime: return kOfxParamDoubleTypeAbsoluteTime;
    case eDoubleTypeX: return kOfxParamDoubleTypeX;
    case eDoubleTypeXAbsolute: return kOfxParamDoubleTypeXAbsolute;
    case eDoubleTypeY: return kOfxParamDoubleTypeY;
    case eDoubleTypeYAbsolute: return kOfxParamDoubleTypeYAbsolute;
    case eDoubleTypePlain: break;
  }
  return kOfxParamDoubleTypePlain;
}
}  // namespace

ParamDescriptor::ParamDescriptor(const std::string& name, OfxPropertySetHandle props) : name_(name), props_(props) {}

// Setters write straight into the descriptor's property set. They throw on host failure because
// throwOnFailure defaults to true.
void ParamDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }

void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel);
  props_.propSetString(kOfxPropLongLabel, longLabel);
}

void ParamDescriptor::setScriptName(const std::string& name) { props_.propSetString(kOfxParamPropScriptName, name); }
void ParamDescriptor::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint); }
// Booleans are stored as integer properties holding 1 or 0.
void ParamDescriptor::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }
void ParamDescriptor::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
// The parent is recorded only by its name, so group must be the descriptor of a parameter defined
// under that name.
void ParamDescriptor::setParent(const ParamDescriptor& group) {
  props_.propSetString(kOfxParamPropParent, group.getName());
}

void ValueParamDescriptor::setAnimates(bool v) { props_.propSetInt(kOfxParamPropAnimates, v ? 1 : 0); }
void ValueParamDescriptor::setEvaluateOnChange(bool v) {
  props_.propSetInt(kOfxParamPropEvaluateOnChange, v ? 1 : 0);
}

void DoubleParamDescriptor::setDefault(double v) { props_.propSetDouble(kOfxParamPropDefault, v); }
// Both limits are written as given; they are not reordered or compared.
void DoubleParamDescriptor::setRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropMin, min);
  props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropDisplayMin, min);
  props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParamDescriptor::setIncrement(double v) { props_.propSetDouble(kOfxParamPropIncrement, v); }
void DoubleParamDescriptor::setDigits(int v) { props_.propSetInt(kOfxParamPropDigits, v); }
void DoubleParamDescriptor::setDoubleType(DoubleTypeEnum type) {
  props_.propSetString(kOfxParamPropDoubleType, doubleTypeName(type));
}

void ChoiceParamDescriptor::setDefault(int v) { props_.propSetInt(kOfxParamPropDefault, v); }

// Writes at index nOptions_ and then advances it, so options land at 0, 1, 2 in call order. A
// fresh descriptor object starts again at 0 and overwrites those slots instead of appending
// duplicates.
void ChoiceParamDescriptor::appendOption(const std::string& option) {
  props_.propSetString(kOfxParamPropChoiceOption, option, nOptions_);
  ++nOptions_;
}

void StringParamDescriptor::setDefault(const std::string& v) { props_.propSetString(kOfxParamPropDefault, v); }

// Uses the same explicit-index scheme as appendOption: children go to 0, 1, 2 in call order.
void PageParamDescriptor::addChild(const ParamDescriptor& p) {
  props_.propSetString(kOfxParamPropPageChild, p.getName(), nChildren_);
  ++nChildren_;
}

Param::Param(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : name_(name), handle_(handle), props_(props) {}

void Param::setEnabled(bool v) { props_.propSetInt(kOfxParamPropEnabled, v ? 1 : 0); }
// Any nonzero integer in the property counts as true.
bool Param::getIsEnabled() const { return props_.propGetInt(kOfxParamPropEnabled) != 0; }
bool Param::getIsSecret() const { return props_.propGetInt(kOfxParamPropSecret) != 0; }

// The host getter is variadic, so the pointer type must match the parameter's kind: double here,
// int for choice, char* for string. A non-OK status throws.
double DoubleParam::getValue() const {
  double v = 0.0;
  check(paramSuite().paramGetValue(handle_, &v));
  return v;
}

double DoubleParam::getValueAtTime(double t) const {
  double v = 0.0;
  check(paramSuite().paramGetValueAtTime(handle_, t, &v));
  return v;
}

void DoubleParam::setValue(double v) { check(paramSuite().paramSetValue(handle_, v)); }

int ChoiceParam::getValue() const {
  int v = 0;
  check(paramSuite().paramGetValue(handle_, &v));
  return v;
}

int ChoiceParam::getValueAtTime(double t) const {
  int v = 0;
  check(paramSuite().paramGetValueAtTime(handle_, t, &v));
  return v;
}

void ChoiceParam::setValue(int v) { check(paramSuite().paramSetValue(handle_, v)); }

// Counts options from the dimension of the instance's option property, not from a counter.
int ChoiceParam::getNOptions() const { return props_.propGetDimension(kOfxParamPropChoiceOption); }

std::string ChoiceParam::getOption(int idx) const { return props_.propGetString(kOfxParamPropChoiceOption, idx); }

// The host's string is copied into a std::string before returning, and a null pointer gives an
// empty string.
std::string StringParam::getValue() const {
  char* v = nullptr;
  check(paramSuite().paramGetValue(handle_, &v));
  return v ? std::string(v) : std::string();
}

// The c_str pointer is only valid during this call.
void StringParam::setValue(const std::string& v) { check(paramSuite().paramSetValue(handle_, v.c_str())); }

}  // namespace OFX
