// The strict property set: every answer of the property suite is decided here.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "property_store.h"

namespace recurva::host {
namespace {

using Storage = PropertyStore::Storage;

// Enum shares the string storage and Bool the int storage, so a property keeps its kind as well:
// the storage decides which typed calls fit, the kind and allowed list decide which values do.
Storage storageOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::String:
    case ValueKind::Enum:
      return Storage::String;
    case ValueKind::Int:
    case ValueKind::Bool:
      return Storage::Int;
    case ValueKind::Double:
      return Storage::Double;
    default:
      return Storage::Pointer;
  }
}

// Splits at commas: "0,1" gives two items. A trailing comma adds no empty item.
std::vector<std::string> splitList(const char* text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) items.push_back(item);
  if (items.empty()) items.push_back("");  // "" is one empty string
  return items;
}

// An empty objectName in the rule matches any object of the kind; otherwise kind, object and
// property must all agree.
bool ruleMatches(const PropertyRule& rule, ObjectKind kind, const std::string& objectName,
                 const std::string& property) {
  return rule.kind == kind && rule.property == property &&
         (rule.objectName.empty() || rule.objectName == objectName);
}

const char* kindText(Storage storage) {
  switch (storage) {
    case Storage::String:
      return "string";
    case Storage::Int:
      return "int";
    case Storage::Double:
      return "double";
    default:
      return "pointer";
  }
}

// Maps the C++ type of a typed call to its storage at compile time, which lets one template body
// serve the set or get functions of the four types.
template <typename T>
constexpr Storage storageFor() {
  if constexpr (std::is_same_v<T, int>) {
    return Storage::Int;
  } else if constexpr (std::is_same_v<T, double>) {
    return Storage::Double;
  } else if constexpr (std::is_same_v<T, void*>) {
    return Storage::Pointer;
  } else {
    return Storage::String;  // const char* to set, char* to get
  }
}

}  // namespace

// The number of values held now, not the declared one: for a variable property it moves with the
// writes.
int PropertyStore::Property::dimension() const {
  switch (storage) {
    case Storage::String:
      return int(current.strings.size());
    case Storage::Int:
      return int(current.ints.size());
    case Storage::Double:
      return int(current.doubles.size());
    default:
      return int(current.pointers.size());
  }
}

PropertyStore::PropertyStore(const HostSettings& settings, const PropertyTable& table,
                             PropertyOwner owner)
    : settings_(settings), owner_(std::move(owner)) {
  // Rows whose condition does not fit this owner or these host settings are left out, so the
  // property does not exist here rather than being empty.
  for (const PropertyRow& row : table) {
    if (applies(row)) addRow(row, row.name);
  }
  // put ignores names the table did not add, so this needs no test of whether the object has such
  // a property.
  if (!owner_.typeName.empty()) put("OfxPropType", owner_.typeName);
  // An action's own name is no property of its arguments (which may carry "OfxPropName").
  const bool isArguments =
      owner_.kind == ObjectKind::ActionInArgs || owner_.kind == ObjectKind::ActionOutArgs;
  if (!owner_.name.empty() && !isArguments) put("OfxPropName", owner_.name);
}

PropertyStore::~PropertyStore() = default;

PropertyStore* PropertyStore::fromHandle(const void* handle) {
  return HandleRegistry<PropertyStore>::instance().find(handle);
}

// The handle is the object's own address; fromHandle takes it back through the registry instead of
// casting it.
OfxPropertySetHandle PropertyStore::handle() const {
  return reinterpret_cast<OfxPropertySetHandle>(const_cast<PropertyStore*>(this));
}

// Decides whether a table row belongs on this owner. A two-dimensional double parameter meets the
// valued, numeric and multi-dimensional conditions; a string parameter that holds a value meets
// only the first of these.
bool PropertyStore::applies(const PropertyRow& row) const {
  ParamTypeInfo info = paramTypeInfo(owner_.paramType);
  switch (row.condition) {
    case Condition::Always:
      return true;
    case Condition::NotBoolean:
      return owner_.paramType != "OfxParamTypeBoolean";
    case Condition::ValuedParam:
      return info.holdsValue;
    case Condition::NumericParam:
      return info.holdsValue && info.valueKind != ValueKind::String;
    case Condition::MultiDimensionalParam:
      return info.holdsValue && info.valueKind != ValueKind::String && info.dimension > 1;
    case Condition::HostChoiceLabelOption:
      return settings_.choiceLabelOption;
    case Condition::HostChoiceEnum:
      return settings_.choiceEnum;
  }
  return false;
}

// The locking way in for rows added after construction; the constructor calls addRow directly.
void PropertyStore::addProperty(const PropertyRow& row, const std::string& name) {
  std::lock_guard lock(mutex_);
  addRow(row, name);
}

void PropertyStore::addRow(const PropertyRow& row, const std::string& name) {
  // A property the settings declare missing is never created, so a plug-in's later calls on it
  // answer as for an unknown name.
  for (const PropertyRule& rule : settings_.missingProperties) {
    if (ruleMatches(rule, owner_.kind, owner_.name, name)) return;
  }
  ParamTypeInfo info = paramTypeInfo(owner_.paramType);
  Property property;
  // ParamValue in a row stands for whatever kind the owning parameter's values have, so one row
  // can serve parameters of different types.
  property.kind = row.kind == ValueKind::ParamValue ? info.valueKind : row.kind;
  property.storage = storageOf(property.kind);
  property.variable = row.dimension == kVariable;
  // For a variable row this holds the marker kVariable and not a length, so it must be read only
  // when variable is false.
  property.fixedDimension = row.dimension;
  // At least 1, so a type whose info gives dimension 0 still gets one value.
  if (row.dimension == kParamDimension) property.fixedDimension = std::max(info.dimension, 1);
  property.allowed = row.values;
  property.followsLabel = row.rule == DefaultRule::FollowsLabel;
  // Number of values to fill in by rule. It is 0 for variable properties, which start empty unless
  // their row lists defaults.
  const int n = property.variable ? 0 : property.fixedDimension;

  Values& v = property.initial;
  const bool isInt = property.storage == Storage::Int;
  switch (row.rule) {
    case DefaultRule::Listed:
      // Listed defaults set their own count and do not look at n: "0,1" on a double property gives
      // 0.0 and 1.0.
      if (row.defaults != nullptr) {
        for (const std::string& item : splitList(row.defaults)) {
          if (property.storage == Storage::String) v.strings.push_back(item);
          if (property.storage == Storage::Int) v.ints.push_back(std::atoi(item.c_str()));
          if (property.storage == Storage::Double) v.doubles.push_back(std::atof(item.c_str()));
        }
      } else {
        // No defaults text means n zero values of the storage type. The other three vectors get
        // length 0, which keeps values in one vector only.
        v.strings.assign(property.storage == Storage::String ? n : 0, "");
        v.ints.assign(isInt ? n : 0, 0);
        v.doubles.assign(property.storage == Storage::Double ? n : 0, 0.0);
        v.pointers.assign(property.storage == Storage::Pointer ? n : 0, nullptr);
      }
      break;
    case DefaultRule::ObjectName:
    case DefaultRule::FollowsLabel:
      // Both rules start from the object's name. FollowsLabel differs later, when labelChanged
      // replaces the value.
      v.strings.assign(n, owner_.name);
      break;
    case DefaultRule::TypeZero:
    case DefaultRule::TypeLowest:
    case DefaultRule::TypeHighest: {
      const bool lowest = row.rule == DefaultRule::TypeLowest;
      const bool highest = row.rule == DefaultRule::TypeHighest;
      if (property.storage == Storage::String) v.strings.assign(n, "");
      if (isInt) v.ints.assign(n, lowest ? INT_MIN : highest ? INT_MAX : 0);
      if (property.storage == Storage::Double) {
        // The lowest double is -DBL_MAX; DBL_MIN would be the smallest positive normal number.
        v.doubles.assign(n, lowest ? -DBL_MAX : highest ? DBL_MAX : 0.0);
      }
      break;
    }
    case DefaultRule::DimensionLabels: {
      static const char* const labels[] = {"x", "y", "z", "w"};
      // Three dimensions give x, y, z. There are four labels, so the loop also stops at 4.
      for (int i = 0; i < n && i < 4; ++i) v.strings.push_back(labels[i]);
      break;
    }
  }
  // initial is kept apart from here on so that reset can bring it back.
  property.current = property.initial;
  // The loop does not stop at a match, so the last matching rule gives the status.
  for (const PropertyRule& rule : settings_.refusedWrites) {
    if (ruleMatches(rule, owner_.kind, owner_.name, name)) property.refusal = rule.status;
  }
  // Assignment, so adding a name that already exists replaces the property with its values and
  // counters.
  properties_[name] = std::move(property);
}

// ---- plug-in side ---------------------------------------------------------------------------

OfxStatus PropertyStore::find(const char* name, Storage storage, Property** property) {
  // Must be called with mutex_ held, since the result points into properties_. A name that exists
  // with another storage answers the same status as one that does not: reading an int property as
  // a double is an unknown property to the plug-in.
  if (name == nullptr) return kOfxStatErrUnknown;
  auto found = properties_.find(name);
  if (found == properties_.end() || found->second.storage != storage) return kOfxStatErrUnknown;
  *property = &found->second;
  return kOfxStatOK;
}

OfxStatus PropertyStore::find(const char* name, Storage storage, const Property** property) const {
  if (name == nullptr) return kOfxStatErrUnknown;
  auto found = properties_.find(name);
  if (found == properties_.end() || found->second.storage != storage) return kOfxStatErrUnknown;
  *property = &found->second;
  return kOfxStatOK;
}

namespace {

// The vector of a Values record that holds T.
template <typename T, typename ValuesT>
auto& slot(ValuesT& values) {
  // ValuesT can be const, in which case the returned reference is const too; the getters use it
  // that way.
  if constexpr (storageFor<T>() == Storage::Int) {
    return values.ints;
  } else if constexpr (storageFor<T>() == Storage::Double) {
    return values.doubles;
  } else if constexpr (storageFor<T>() == Storage::Pointer) {
    return values.pointers;
  } else {
    return values.strings;
  }
}

}  // namespace

namespace {
// Bounds the map of misspelt or unsupported names, so a plug-in that keeps trying new ones cannot
// make it grow without limit.
constexpr std::size_t kCountedUnknownNames = 256;
}  // namespace

// Logs a write attempt, successful or not, and passes its status through. The store has already
// run when this is entered, as it is the argument. Callers hold mutex_.
OfxStatus PropertyStore::recorded(const char* name, OfxStatus status) {
  // A null name is logged as an empty one.
  const char* property = name != nullptr ? name : "";
  if (attempts_.size() < kKeptWriteAttempts) {
    attempts_.push_back({property, status});
  } else {
    // Assigning in place reuses each slot's storage: a full ring allocates nothing.
    attempts_[attemptNext_].property = property;
    attempts_[attemptNext_].status = status;
    // attemptNext_ is the oldest slot and the next to be overwritten. With room for 3, the fourth
    // attempt goes to slot 0 and this becomes 1; after slot 2 it returns to 0.
    attemptNext_ = (attemptNext_ + 1) % kKeptWriteAttempts;
  }
  // Counts past the ring's size, so it can exceed the number of attempts kept.
  ++attemptTotal_;
  const auto found = properties_.find(property);
  if (found != properties_.end()) {
    ++found->second.writeAttempts;
  } else if (const auto counted = unknownNameAttempts_.find(property);
             counted != unknownNameAttempts_.end()) {
    ++counted->second;
  } else if (unknownNameAttempts_.size() < kCountedUnknownNames) {
    // Once the map is full, a new unknown name gets no counter of its own but is still in the
    // total and the ring.
    unknownNameAttempts_.emplace(property, 1);
  }
  return status;
}

template <typename T>
OfxStatus PropertyStore::setOne(const char* name, int index, T value) {
  // One lock covers both the store and its log entry, so the log order is the order in which the
  // writes took effect.
  std::lock_guard lock(mutex_);
  return recorded(name, storeOne(name, index, value));
}

template <typename T>
OfxStatus PropertyStore::setMany(const char* name, int count, const T* values) {
  std::lock_guard lock(mutex_);
  return recorded(name, storeMany(name, count, values));
}

template <typename T>
OfxStatus PropertyStore::storeOne(const char* name, int index, T value) {
  Property* property = nullptr;
  // The checks run in a fixed order, which decides the answer when several things are wrong: name
  // and type, then refusal, then index, then value.
  if (OfxStatus status = find(name, storageFor<T>(), &property); status != kOfxStatOK) {
    return status;
  }
  if (property->refusal) return *property->refusal;
  const int dim = property->dimension();
  // Index equal to the dimension appends, on variable properties only. With two values held, index
  // 2 adds a third and index 3 is refused; a fixed property of dimension 2 already refuses index
  // 2.
  if (index < 0 || index > dim || (index == dim && !property->variable)) {
    return kOfxStatErrBadIndex;
  }
  auto& values = slot<T>(property->current);
  if constexpr (storageFor<T>() == Storage::String) {
    if (value == nullptr) return kOfxStatErrValue;
    if (property->allowed != nullptr) {
      bool legal = false;
      // Compares text, not addresses, because the left side is a std::string.
      for (const std::string& allowed : *property->allowed) legal = legal || allowed == value;
      if (!legal) return kOfxStatErrValue;
    }
    if (index == dim) {
      values.emplace_back(value);
    } else {
      values[index] = value;
    }
  } else {
    if constexpr (storageFor<T>() == Storage::Int) {
      // Bool properties live in int storage, so the range has to be checked here.
      if (property->kind == ValueKind::Bool && value != 0 && value != 1) return kOfxStatErrValue;
    }
    if (index == dim) {
      values.push_back(value);
    } else {
      values[index] = value;
    }
  }
  // Marks a write by the plug-in; host writes through putValues do not set it. It stops a property
  // from following the label and is what wasSet reports.
  property->written = true;
  // Runs after the new label is stored, since labelChanged reads it back from the property.
  if (std::string_view(name) == "OfxPropLabel") labelChanged();
  return kOfxStatOK;
}

template <typename T>
OfxStatus PropertyStore::storeMany(const char* name, int count, const T* values) {
  Property* property = nullptr;
  if (OfxStatus status = find(name, storageFor<T>(), &property); status != kOfxStatOK) {
    return status;
  }
  if (property->refusal) return *property->refusal;
  // A fixed property takes up to its dimension, and a shorter write leaves the rest: two values
  // written to a dimension of 4 replace the first two.
  if (count < 0 || (!property->variable && count > property->dimension())) {
    return kOfxStatErrBadIndex;
  }
  if (count > 0 && values == nullptr) return kOfxStatErrValue;
  auto& stored = slot<T>(property->current);
  // Works on a copy, so an illegal value in the middle of the list leaves the stored values as
  // they were.
  auto updated = stored;
  // A variable property takes exactly the new length: writing one value over three leaves one, and
  // a count of 0 empties it.
  if (property->variable) updated.resize(count);
  for (int i = 0; i < count; ++i) {
    if constexpr (storageFor<T>() == Storage::String) {
      if (values[i] == nullptr) return kOfxStatErrValue;
      if (property->allowed != nullptr) {
        bool legal = false;
        for (const std::string& allowed : *property->allowed) legal = legal || allowed == values[i];
        if (!legal) return kOfxStatErrValue;
      }
    } else if constexpr (storageFor<T>() == Storage::Int) {
      if (property->kind == ValueKind::Bool && values[i] != 0 && values[i] != 1) {
        return kOfxStatErrValue;
      }
    }
    updated[i] = values[i];
  }
  stored = std::move(updated);
  property->written = true;
  if (std::string_view(name) == "OfxPropLabel") labelChanged();
  return kOfxStatOK;
}

template <typename T>
OfxStatus PropertyStore::getOne(const char* name, int index, T* value) const {
  std::lock_guard lock(mutex_);
  const Property* property = nullptr;
  if (OfxStatus status = find(name, storageFor<T>(), &property); status != kOfxStatOK) {
    return status;
  }
  // Unlike storeOne, an index equal to the dimension is refused for variable properties too, as
  // there is nothing to read there.
  if (index < 0 || index >= property->dimension()) return kOfxStatErrBadIndex;
  if (value == nullptr) return kOfxStatErrValue;
  const auto& values = slot<T>(property->current);
  // The plug-in gets a pointer into the stored string, not a copy. It is good only until that
  // value is written, reset or replaced, and the lock does not cover its later use.
  if constexpr (storageFor<T>() == Storage::String) {
    *value = const_cast<char*>(values[index].c_str());
  } else {
    *value = values[index];
  }
  return kOfxStatOK;
}

template <typename T>
OfxStatus PropertyStore::getMany(const char* name, int count, T* values) const {
  std::lock_guard lock(mutex_);
  const Property* property = nullptr;
  if (OfxStatus status = find(name, storageFor<T>(), &property); status != kOfxStatOK) {
    return status;
  }
  // Fewer values than the dimension may be asked for. Asking for more is refused before anything
  // is written, so there is no partial result.
  if (count < 0 || count > property->dimension()) return kOfxStatErrBadIndex;
  if (count > 0 && values == nullptr) return kOfxStatErrValue;
  const auto& stored = slot<T>(property->current);
  for (int i = 0; i < count; ++i) {
    if constexpr (storageFor<T>() == Storage::String) {
      values[i] = const_cast<char*>(stored[i].c_str());
    } else {
      values[i] = stored[i];
    }
  }
  return kOfxStatOK;
}

// Passes the label on to the properties that follow it and that the plug-in has not written
// itself. Callers hold mutex_ and have just stored the label, so the property exists.
void PropertyStore::labelChanged() {
  const std::string label = properties_.at("OfxPropLabel").current.strings.at(0);
  for (auto& [name, property] : properties_) {
    // written stays false here, so the follower takes the next label too.
    if (property.followsLabel && !property.written) property.current.strings.assign(1, label);
  }
}

// The typed entry points below only pick the template argument, which decides the storage a
// property must have.
OfxStatus PropertyStore::setString(const char* name, int index, const char* value) {
  return setOne<const char*>(name, index, value);
}
OfxStatus PropertyStore::setInt(const char* name, int index, int value) {
  return setOne<int>(name, index, value);
}
OfxStatus PropertyStore::setDouble(const char* name, int index, double value) {
  return setOne<double>(name, index, value);
}
OfxStatus PropertyStore::setPointer(const char* name, int index, void* value) {
  return setOne<void*>(name, index, value);
}
OfxStatus PropertyStore::setStringN(const char* name, int count, const char* const* values) {
  return setMany<const char*>(name, count, values);
}
OfxStatus PropertyStore::setIntN(const char* name, int count, const int* values) {
  return setMany<int>(name, count, values);
}
OfxStatus PropertyStore::setDoubleN(const char* name, int count, const double* values) {
  return setMany<double>(name, count, values);
}
OfxStatus PropertyStore::setPointerN(const char* name, int count, void* const* values) {
  return setMany<void*>(name, count, values);
}
// Getters use char* where setters use const char*; storageFor sends both to string storage.
OfxStatus PropertyStore::getString(const char* name, int index, char** value) const {
  return getOne<char*>(name, index, value);
}
OfxStatus PropertyStore::getInt(const char* name, int index, int* value) const {
  return getOne<int>(name, index, value);
}
OfxStatus PropertyStore::getDouble(const char* name, int index, double* value) const {
  return getOne<double>(name, index, value);
}
OfxStatus PropertyStore::getPointer(const char* name, int index, void** value) const {
  return getOne<void*>(name, index, value);
}
OfxStatus PropertyStore::getStringN(const char* name, int count, char** values) const {
  return getMany<char*>(name, count, values);
}
OfxStatus PropertyStore::getIntN(const char* name, int count, int* values) const {
  return getMany<int>(name, count, values);
}
OfxStatus PropertyStore::getDoubleN(const char* name, int count, double* values) const {
  return getMany<double>(name, count, values);
}
OfxStatus PropertyStore::getPointerN(const char* name, int count, void** values) const {
  return getMany<void*>(name, count, values);
}

// A reset goes through recorded and so counts as a write attempt.
OfxStatus PropertyStore::reset(const char* name) {
  std::lock_guard lock(mutex_);
  return recorded(name, storeReset(name));
}

// Takes no type, so it works for any storage. A property that refuses writes refuses the reset as
// well, with the same status.
OfxStatus PropertyStore::storeReset(const char* name) {
  if (name == nullptr) return kOfxStatErrUnknown;
  auto found = properties_.find(name);
  if (found == properties_.end()) return kOfxStatErrUnknown;
  if (found->second.refusal) return *found->second.refusal;
  // Brings back the length as well as the values, so a variable property loses what was appended.
  found->second.current = found->second.initial;
  return kOfxStatOK;
}

// Answers for any storage, as the caller names no type. The name is checked before the count
// pointer, so an unknown name with a null pointer is reported as unknown.
OfxStatus PropertyStore::getDimension(const char* name, int* count) const {
  std::lock_guard lock(mutex_);
  if (name == nullptr) return kOfxStatErrUnknown;
  auto found = properties_.find(name);
  if (found == properties_.end()) return kOfxStatErrUnknown;
  if (count == nullptr) return kOfxStatErrValue;
  *count = found->second.dimension();
  return kOfxStatOK;
}

// ---- host side ------------------------------------------------------------------------------

template <typename T>
void PropertyStore::putValues(const std::string& name, std::vector<T> values) {
  std::lock_guard lock(mutex_);
  auto found = properties_.find(name);
  // Silently ignored: the table's conditions or the settings can have left the property out, and
  // the host code need not know that.
  if (found == properties_.end()) return;
  Property& property = found->second;
  constexpr Storage storage = std::is_same_v<T, std::string> ? Storage::String : storageFor<T>();
  // A wrong type or length here is a mistake in the host's own code, hence an exception and not a
  // status. Refusals, allowed values and the attempt log belong to the plug-in side and are not
  // consulted.
  if (property.storage != storage) {
    throw std::logic_error("host writes " + name + " with the wrong type");
  }
  // The length must match exactly, where storeMany also accepts fewer.
  if (!property.variable && int(values.size()) != property.fixedDimension) {
    throw std::logic_error("host writes " + name + " with the wrong dimension");
  }
  if constexpr (std::is_same_v<T, std::string>) {
    property.current.strings = std::move(values);
  } else {
    slot<T>(property.current) = std::move(values);
  }
  if (name == "OfxPropLabel") labelChanged();
}

void PropertyStore::put(const std::string& name, std::vector<std::string> values) {
  putValues(name, std::move(values));
}
void PropertyStore::put(const std::string& name, std::vector<int> values) {
  putValues(name, std::move(values));
}
void PropertyStore::put(const std::string& name, std::vector<double> values) {
  putValues(name, std::move(values));
}
// Goes in as a list of one, so a fixed pointer property must have dimension 1.
void PropertyStore::putPointer(const std::string& name, void* value) {
  putValues(name, std::vector<void*>{value});
}

// Copies values only between properties that both sets have with the same storage; nothing is
// added or removed. This set keeps its own initial values, refusals and attempt counters.
void PropertyStore::copyFrom(const PropertyStore& other) {
  // Locks both sets with deadlock avoidance, so copies in opposite directions cannot block each
  // other.
  std::scoped_lock lock(mutex_, other.mutex_);
  for (auto& [name, property] : properties_) {
    auto found = other.properties_.find(name);
    if (found == other.properties_.end() || found->second.storage != property.storage) continue;
    property.current = found->second.current;
    // The flag comes along, so a value the plug-in wrote on the source does not start to follow
    // the label here.
    property.written = found->second.written;
  }
}

// ---- read-back ------------------------------------------------------------------------------

const PropertyStore::Property& PropertyStore::readBack(const std::string& name,
                                                       Storage storage) const {
  // Shared lookup of the host's getters. It throws where the plug-in side answers a status, and
  // its reference points into properties_, so callers hold mutex_ until they have copied the
  // value.
  auto found = properties_.find(name);
  if (found == properties_.end()) {
    throw std::out_of_range(name + ": no such property on the " + objectKindName(owner_.kind) +
                            (owner_.name.empty() ? "" : " \"" + owner_.name + "\""));
  }
  if (found->second.storage != storage) {
    throw std::out_of_range(name + " holds " + kindText(found->second.storage) + ", not " +
                            kindText(storage));
  }
  return found->second;
}

bool PropertyStore::has(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return properties_.count(name) != 0;
}

int PropertyStore::dimension(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = properties_.find(name);
  if (found == properties_.end()) {
    throw std::out_of_range(name + ": no such property on the " +
                            std::string(objectKindName(owner_.kind)));
  }
  return found->second.dimension();
}

// True after a successful write by the plug-in, or when copyFrom brought the flag over; defaults
// and host writes do not count.
bool PropertyStore::wasSet(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = properties_.find(name);
  if (found == properties_.end()) {
    throw std::out_of_range(name + ": no such property on the " +
                            std::string(objectKindName(owner_.kind)));
  }
  return found->second.written;
}

std::vector<WriteAttempt> PropertyStore::attemptedWrites() const {
  std::lock_guard lock(mutex_);
  // Unrolls the ring, oldest first. With room for 4 and six attempts made, the slots hold 5, 6, 3,
  // 4 and attemptNext_ is 2, so the result is 3, 4, 5, 6. Until the ring has wrapped attemptNext_
  // is 0 and the second part is empty.
  std::vector<WriteAttempt> inOrder(attempts_.begin() + attemptNext_, attempts_.end());
  inOrder.insert(inOrder.end(), attempts_.begin(), attempts_.begin() + attemptNext_);
  return inOrder;
}

std::size_t PropertyStore::writeCount() const {
  std::lock_guard lock(mutex_);
  // Includes failed attempts, resets and those the ring has dropped.
  return attemptTotal_;
}

// Counts attempts on one name, known or not. An unknown name first tried after the counter map was
// full gives 0 although it was tried.
std::size_t PropertyStore::writeCount(const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (const auto found = properties_.find(name); found != properties_.end()) {
    return found->second.writeAttempts;
  }
  const auto counted = unknownNameAttempts_.find(name);
  return counted != unknownNameAttempts_.end() ? counted->second : 0;
}

std::vector<std::string> PropertyStore::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& entry : properties_) result.push_back(entry.first);
  return result;
}

namespace {

// Bounds check for the single-value getters. The size is cast to int so that a negative index is
// compared as a negative number.
template <typename T>
const T& element(const std::vector<T>& values, const std::string& name, int index) {
  if (index < 0 || index >= int(values.size())) {
    throw std::out_of_range(name + ": index " + std::to_string(index) + " outside dimension " +
                            std::to_string(values.size()));
  }
  return values[index];
}

}  // namespace

std::string PropertyStore::getString(const std::string& name, int index) const {
  std::lock_guard lock(mutex_);
  // The returned string is copied before the guard is released, so it stays good when the property
  // changes later.
  return element(readBack(name, Storage::String).current.strings, name, index);
}
int PropertyStore::getInt(const std::string& name, int index) const {
  std::lock_guard lock(mutex_);
  return element(readBack(name, Storage::Int).current.ints, name, index);
}
double PropertyStore::getDouble(const std::string& name, int index) const {
  std::lock_guard lock(mutex_);
  return element(readBack(name, Storage::Double).current.doubles, name, index);
}
void* PropertyStore::getPointer(const std::string& name, int index) const {
  std::lock_guard lock(mutex_);
  return element(readBack(name, Storage::Pointer).current.pointers, name, index);
}
std::vector<std::string> PropertyStore::getStrings(const std::string& name) const {
  std::lock_guard lock(mutex_);
  // Copies the whole list under one lock, so its elements belong together, which separate
  // getString calls would not ensure.
  return readBack(name, Storage::String).current.strings;
}
std::vector<int> PropertyStore::getInts(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return readBack(name, Storage::Int).current.ints;
}
std::vector<double> PropertyStore::getDoubles(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return readBack(name, Storage::Double).current.doubles;
}

}  // namespace recurva::host
