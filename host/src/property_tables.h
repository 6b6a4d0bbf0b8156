// The properties each kind of object carries: name, type, dimension and default, written once
// as data in property_tables.cpp. Property sets are built from these rows and nothing else.
#ifndef RECURVA_HOST_SRC_PROPERTY_TABLES_H
#define RECURVA_HOST_SRC_PROPERTY_TABLES_H

#include <string>
#include <vector>

#include "recurva/host/settings.h"

namespace recurva::host {

// Enum is a string from a list; Bool is an int, 0 or 1; ParamValue takes the value type of the
// parameter it is on (int, double or string).
enum class ValueKind { String, Enum, Int, Bool, Double, Pointer, ParamValue };

constexpr int kVariable = -1;        // any number of values, appended at the end
constexpr int kParamDimension = -2;  // as many values as the parameter has

// Defaults that depend on the object rather than on the row.
enum class DefaultRule {
  Listed,           // the row's comma-separated values (none: zeros, or empty when variable)
  ObjectName,       // the clip, parameter or plug-in name
  FollowsLabel,     // the object name, then "OfxPropLabel" whenever the label is set
  TypeZero,         // zero of the parameter's value type, "" for strings
  TypeLowest,       // INT_MIN or -DBL_MAX
  TypeHighest,      // INT_MAX or DBL_MAX
  DimensionLabels,  // "x", "y", "z"
};

// When a row applies; tables shared by several parameter types use the conditions.
enum class Condition {
  Always,
  NotBoolean,             // integer-only rows of the integer/boolean table
  ValuedParam,            // parameter types that hold a value
  NumericParam,           // parameter types that hold numbers
  MultiDimensionalParam,  // 2D and 3D types
  HostChoiceLabelOption,  // HostSettings::choiceLabelOption
  HostChoiceEnum,         // HostSettings::choiceEnum
};

struct PropertyRow {
  const char* name;
  ValueKind kind;
  int dimension;
  const std::vector<std::string>* values = nullptr;  // allowed values of an Enum
  const char* defaults = nullptr;                    // for DefaultRule::Listed
  DefaultRule rule = DefaultRule::Listed;
  Condition condition = Condition::Always;
};

using PropertyTable = std::vector<PropertyRow>;

const PropertyTable& hostTable();
const PropertyTable& effectDescriptorTable();
const PropertyTable& effectInstanceTable();
const PropertyTable& clipDescriptorTable();
const PropertyTable& clipInstanceTable();
const PropertyTable& imageTable();
const PropertyTable& paramSetTable();
// The table for a parameter type; the generic table for types without their own.
const PropertyTable& paramTable(const std::string& paramType);

// In- and out-arguments of an action; null when the action has none. Per-clip rows (their names
// end in '_') are expanded by the caller for each clip.
const PropertyTable* actionInArgsTable(const std::string& action);
const PropertyTable* actionOutArgsTable(const std::string& action);

// How a parameter type stores its value: the kind ParamValue resolves to, and how many values.
struct ParamTypeInfo {
  bool known = false;
  bool holdsValue = false;
  ValueKind valueKind = ValueKind::Int;  // Int, Double or String
  int dimension = 0;
  bool interpolates = false;  // linear between keys (double types); else stepped
};
ParamTypeInfo paramTypeInfo(const std::string& paramType);

}  // namespace recurva::host

#endif
