// A property-list value: a string, integer, real, boolean, date, data block,
// array of values or dictionary of values by string key. Text is Mac Roman
// bytes; a date is whole seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PropertyValue {
 public:
  enum class Kind { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

  static PropertyValue String(std::string text);
  static PropertyValue Integer(std::int64_t value);
  static PropertyValue Real(double value);
  static PropertyValue Boolean(bool value);
  static PropertyValue Date(std::int64_t seconds_since_1970);
  static PropertyValue Data(std::string bytes);
  static PropertyValue Array(std::vector<PropertyValue> items = {});
  static PropertyValue Dictionary();

  Kind GetKind() const { return mKind; }

  // Each typed reader answers NULL (or false) when the value is of another
  // kind.
  std::string const* GetString() const { return mKind == Kind::String ? &mBytes : nullptr; }
  std::string const* GetData() const { return mKind == Kind::Data ? &mBytes : nullptr; }
  bool GetInteger(std::int64_t* out) const;
  bool GetReal(double* out) const;
  bool GetBoolean(bool* out) const;
  bool GetDate(std::int64_t* out) const;
  std::vector<PropertyValue> const* GetArray() const { return mKind == Kind::Array ? &mItems : nullptr; }

  // Dictionary access; keys are kept sorted. Find answers NULL for a missing
  // key or a value that is not a dictionary; Set and Remove do nothing on
  // other kinds.
  PropertyValue const* Find(std::string const& key) const;
  void Set(std::string const& key, PropertyValue value);
  void Remove(std::string const& key);
  std::vector<std::string> const& Keys() const { return mKeys; }
  // The dictionary's values in the order of Keys(), or the array's items.
  std::vector<PropertyValue> const& Items() const { return mItems; }

  bool operator==(PropertyValue const& other) const;

 private:
  explicit PropertyValue(Kind kind) : mKind(kind) {}

  Kind mKind;
  std::string mBytes;         // String, Data
  std::int64_t mInteger = 0;  // Integer, Boolean (0 or 1), Date
  double mReal = 0.0;         // Real
  std::vector<std::string> mKeys;     // Dictionary keys, sorted
  std::vector<PropertyValue> mItems;  // Array items, or Dictionary values parallel to mKeys
};
