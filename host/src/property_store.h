// A strict property set: the properties of one table, nothing else. The property suite calls
// the plug-in side operations, which answer OpenFX statuses; the host fills values through
// put(), which is never refused and does not count as the plug-in writing.
#ifndef RECURVA_HOST_SRC_PROPERTY_STORE_H
#define RECURVA_HOST_SRC_PROPERTY_STORE_H

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "handle_registry.h"
#include "property_tables.h"
#include "recurva/host/property_set.h"
#include "recurva/host/settings.h"

namespace recurva::host {

// What a new set needs to know about the object it describes.
struct PropertyOwner {
  ObjectKind kind;
  std::string name;       // clip, parameter or action name; the name defaults refer to
  std::string typeName;   // the value of "OfxPropType", when the table has it
  std::string paramType;  // parameter tables: the parameter's type
};

class PropertyStore final : public PropertySet {
 public:
  PropertyStore(const HostSettings& settings, const PropertyTable& table, PropertyOwner owner);
  ~PropertyStore() override;

  // The live set behind a handle, or null.
  static PropertyStore* fromHandle(const void* handle);

  // A row added after construction under its own name (per-clip action arguments).
  void addProperty(const PropertyRow& row, const std::string& name);

  // ---- plug-in side, as the property suite reaches it ----
  OfxStatus setString(const char* name, int index, const char* value);
  OfxStatus setInt(const char* name, int index, int value);
  OfxStatus setDouble(const char* name, int index, double value);
  OfxStatus setPointer(const char* name, int index, void* value);
  OfxStatus setStringN(const char* name, int count, const char* const* values);
  OfxStatus setIntN(const char* name, int count, const int* values);
  OfxStatus setDoubleN(const char* name, int count, const double* values);
  OfxStatus setPointerN(const char* name, int count, void* const* values);
  OfxStatus getString(const char* name, int index, char** value) const;
  OfxStatus getInt(const char* name, int index, int* value) const;
  OfxStatus getDouble(const char* name, int index, double* value) const;
  OfxStatus getPointer(const char* name, int index, void** value) const;
  OfxStatus getStringN(const char* name, int count, char** values) const;
  OfxStatus getIntN(const char* name, int count, int* values) const;
  OfxStatus getDoubleN(const char* name, int count, double* values) const;
  OfxStatus getPointerN(const char* name, int count, void** values) const;
  OfxStatus reset(const char* name);
  OfxStatus getDimension(const char* name, int* count) const;

  // ---- host side: a property the set lacks (a missing one) is skipped ----
  void put(const std::string& name, std::vector<std::string> values);
  void put(const std::string& name, std::vector<int> values);
  void put(const std::string& name, std::vector<double> values);
  void putPointer(const std::string& name, void* value);
  void put(const std::string& name, const std::string& value) { put(name, std::vector{value}); }
  void put(const std::string& name, const char* value) { put(name, std::string(value)); }
  void put(const std::string& name, int value) { put(name, std::vector{value}); }
  void put(const std::string& name, double value) { put(name, std::vector{value}); }
  // Values (and written marks) of every property both sets have.
  void copyFrom(const PropertyStore& other);

  // ---- read-back ----
  ObjectKind kind() const override { return owner_.kind; }
  const std::string& objectName() const override { return owner_.name; }
  OfxPropertySetHandle handle() const override;
  bool has(const std::string& name) const override;
  int dimension(const std::string& name) const override;
  bool wasSet(const std::string& name) const override;
  std::vector<WriteAttempt> attemptedWrites() const override;
  std::size_t writeCount() const override;
  std::size_t writeCount(const std::string& name) const override;
  std::vector<std::string> names() const override;
  std::string getString(const std::string& name, int index) const override;
  int getInt(const std::string& name, int index) const override;
  double getDouble(const std::string& name, int index) const override;
  void* getPointer(const std::string& name, int index) const override;
  std::vector<std::string> getStrings(const std::string& name) const override;
  std::vector<int> getInts(const std::string& name) const override;
  std::vector<double> getDoubles(const std::string& name) const override;

  enum class Storage { String, Int, Double, Pointer };

 private:
  struct Values {
    std::vector<std::string> strings;
    std::vector<int> ints;
    std::vector<double> doubles;
    std::vector<void*> pointers;
  };
  struct Property {
    ValueKind kind;  // never ParamValue: resolved when the set is built
    Storage storage;
    bool variable;
    int fixedDimension;
    const std::vector<std::string>* allowed;
    bool followsLabel;
    Values current;
    Values initial;
    bool written = false;
    std::size_t writeAttempts = 0;
    std::optional<OfxStatus> refusal;
    int dimension() const;
  };

  void addRow(const PropertyRow& row, const std::string& name);
  bool applies(const PropertyRow& row) const;
  OfxStatus find(const char* name, Storage storage, Property** property);
  OfxStatus find(const char* name, Storage storage, const Property** property) const;
  const Property& readBack(const std::string& name, Storage storage) const;
  void labelChanged();

  // Each plug-in write is recorded with its answer; the store* steps decide the answer and
  // run with mutex_ held.
  OfxStatus recorded(const char* name, OfxStatus status);
  template <typename T>
  OfxStatus setOne(const char* name, int index, T value);
  template <typename T>
  OfxStatus setMany(const char* name, int count, const T* values);
  template <typename T>
  OfxStatus storeOne(const char* name, int index, T value);
  template <typename T>
  OfxStatus storeMany(const char* name, int count, const T* values);
  OfxStatus storeReset(const char* name);
  template <typename T>
  OfxStatus getOne(const char* name, int index, T* value) const;
  template <typename T>
  OfxStatus getMany(const char* name, int count, T* values) const;
  template <typename T>
  void putValues(const std::string& name, std::vector<T> values);

  const HostSettings& settings_;
  PropertyOwner owner_;
  mutable std::mutex mutex_;
  std::map<std::string, Property> properties_;
  // The latest attempts as a ring: once full, attemptNext_ is the oldest, overwritten next.
  std::vector<WriteAttempt> attempts_;
  std::size_t attemptNext_ = 0;
  std::size_t attemptTotal_ = 0;
  // Attempts on names the set lacks, for the first kCountedUnknownNames such names (a plug-in
  // inventing names must not make the set grow either).
  std::map<std::string, std::size_t> unknownNameAttempts_;
  Registered<PropertyStore> registration_{this};
};

}  // namespace recurva::host

#endif
