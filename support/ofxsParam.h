// Parameters: property-set wrapper, parameter descriptors (describe time)
// and parameter instances (instance time).
#pragma once

#include <memory>
#include <string>

#include "support/ofxsCore.h"

namespace OFX {

// Thin wrapper over one host property set. Getters and setters throw
// Exception::Suite (or PropertyUnknownToHost) on failure unless
// throwOnFailure is false, in which case failures are ignored and getters
// return a zero value.
class PropertySet {
 public:
  // Wraps the handle without owning it, so copies share the same host set. A default-constructed
  // set holds a null handle until setHandle is called.
  explicit PropertySet(OfxPropertySetHandle h = nullptr) : handle_(h) {}
  OfxPropertySetHandle handle() const { return handle_; }
  void setHandle(OfxPropertySetHandle h) { handle_ = h; }

  // idx selects the element of a multi-element property; the default 0 is the first element.
  void propSetString(const char* property, const std::string& value, int idx = 0, bool throwOnFailure = true);
  void propSetInt(const char* property, int value, int idx = 0, bool throwOnFailure = true);
  void propSetDouble(const char* property, double value, int idx = 0, bool throwOnFailure = true);
  void propSetPointer(const char* property, void* value, int idx = 0, bool throwOnFailure = true);
  std::string propGetString(const char* property, int idx = 0, bool throwOnFailure = true) const;
  int propGetInt(const char* property, int idx = 0, bool throwOnFailure = true) const;
  double propGetDouble(const char* property, int idx = 0, bool throwOnFailure = true) const;
  void* propGetPointer(const char* property, int idx = 0, bool throwOnFailure = true) const;
  // Returns how many elements the property holds, e.g. the option count of a choice parameter.
  int propGetDimension(const char* property, bool throwOnFailure = true) const;
  void propReset(const char* property);

 private:
  // Nothing in this class frees the handle.
  OfxPropertySetHandle handle_;
};

// doubleTypeName turns each value into the host's type string, and values it does not list become
// the plain type.
enum DoubleTypeEnum {
  eDoubleTypePlain,
  eDoubleTypeAngle,
  eDoubleTypeScale,
  eDoubleTypeTime,
  eDoubleTypeAbsoluteTime,
  eDoubleTypeX,
  eDoubleTypeXAbsolute,
  eDoubleTypeY,
  eDoubleTypeYAbsolute,
};

// Describe-time view of one parameter: its name plus the host's property set for it. Each setter
// writes one or more properties through that set.
class ParamDescriptor {
 public:
  ParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  virtual ~ParamDescriptor() = default;
  const std::string& getName() const { return name_; }
  PropertySet& getPropertySet() { return props_; }
  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setScriptName(const std::string& name);
  void setHint(const std::string& hint);
  void setEnabled(bool enabled);
  void setIsSecret(bool secret);
  void setParent(const ParamDescriptor& group);

 protected:
  // This is the name the parameter was defined under; setParent and addChild refer to other
  // parameters by it.
  std::string name_;
  PropertySet props_;
};

// Holds settings that apply only to value-carrying parameters, so page descriptors cannot reach
// them.
class ValueParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void setAnimates(bool v);
  void setEvaluateOnChange(bool v);
};

// Holds the numeric settings of a double parameter; setDoubleType stores the host string chosen by
// doubleTypeName.
class DoubleParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(double v);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  void setIncrement(double v);
  void setDigits(int v);
  void setDoubleType(DoubleTypeEnum type);
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(int v);
  // Sets option number getNOptions() of this descriptor object (an explicit
  // index, so describing the same host descriptor twice gives no duplicates).
  void appendOption(const std::string& option);
  // Counts only the options appended through this object, not any already on the host descriptor.
  int getNOptions() const { return nOptions_; }

 private:
  // Index of the next option; it starts at 0 for each descriptor object.
  int nOptions_ = 0;
};

class StringParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(const std::string& v);
};

// A page lists its children by name, in the order addChild is called.
class PageParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void addChild(const ParamDescriptor& p);

 private:
  // Index of the next child; it starts at 0 for each descriptor object.
  int nChildren_ = 0;
};

// Instance-time parameter. Its handle is used for getting and setting values through the parameter
// suite, and its property set for the enabled and secret flags.
class Param {
 public:
  Param(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
  virtual ~Param() = default;
  const std::string& getName() const { return name_; }
  OfxParamHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }
  void setEnabled(bool v);
  bool getIsEnabled() const;
  bool getIsSecret() const;

 protected:
  std::string name_;
  OfxParamHandle handle_;
  PropertySet props_;
};

class DoubleParam : public Param {
 public:
  using Param::Param;
  double getValue() const;
  double getValueAtTime(double t) const;
  // Out-parameter form of getValueAtTime; it throws in the same cases.
  void getValueAtTime(double t, double& v) const { v = getValueAtTime(t); }
  void setValue(double v);
};

class ChoiceParam : public Param {
 public:
  using Param::Param;
  int getValue() const;
  int getValueAtTime(double t) const;
  void getValueAtTime(double t, int& v) const { v = getValueAtTime(t); }
  void setValue(int v);
  int getNOptions() const;
  // idx counts from 0.
  std::string getOption(int idx) const;
};

class StringParam : public Param {
 public:
  using Param::Param;
  std::string getValue() const;
  void setValue(const std::string& v);
};

}  // namespace OFX
