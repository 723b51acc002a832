/*
 * Implements a tagged value in which the kind set by a static factory decides which field holds
 * the contents. The typed readers check that tag before touching the field and leave the output
 * alone on a mismatch. Dictionaries are two parallel vectors, sorted keys and their values, which
 * Find, Set and Remove search by binary search and must change together.
 */
#include "foundation/property_value.h"

#include <algorithm>
#include <cstring>
#include <utility>

PropertyValue PropertyValue::String(std::string text) {
  PropertyValue v(Kind::String);
  v.mBytes = std::move(text);
  return v;
}

PropertyValue PropertyValue::Integer(std::int64_t value) {
  PropertyValue v(Kind::Integer);
  v.mInteger = value;
  return v;
}

PropertyValue PropertyValue::Real(double value) {
  PropertyValue v(Kind::Real);
  v.mReal = value;
  return v;
}

PropertyValue PropertyValue::Boolean(bool value) {
  PropertyValue v(Kind::Boolean);
  v.mInteger = value ? 1 : 0;
  return v;
}

PropertyValue PropertyValue::Date(std::int64_t seconds_since_1970) {
  PropertyValue v(Kind::Date);
  v.mInteger = seconds_since_1970;
  return v;
}

PropertyValue PropertyValue::Data(std::string bytes) {
  PropertyValue v(Kind::Data);
  v.mBytes = std::move(bytes);
  return v;
}

PropertyValue PropertyValue::Array(std::vector<PropertyValue> items) {
  PropertyValue v(Kind::Array);
  v.mItems = std::move(items);
  return v;
}

PropertyValue PropertyValue::Dictionary() { return PropertyValue(Kind::Dictionary); }

bool PropertyValue::GetInteger(std::int64_t* out) const {
  if (mKind != Kind::Integer) return false;
  *out = mInteger;
  return true;
}

bool PropertyValue::GetReal(double* out) const {
  if (mKind != Kind::Real) return false;
  *out = mReal;
  return true;
}

bool PropertyValue::GetBoolean(bool* out) const {
  if (mKind != Kind::Boolean) return false;
  *out = mInteger != 0;
  return true;
}

bool PropertyValue::GetDate(std::int64_t* out) const {
  if (mKind != Kind::Date) return false;
  *out = mInteger;
  return true;
}

// The search gives the first key not less than the one wanted, so equality still has to be tested:
// with keys "a" and "c", looking for "b" lands on "c" and answers null. The pointer refers into
// mItems, so a later Set or Remove on this dictionary can invalidate it.
PropertyValue const* PropertyValue::Find(std::string const& key) const {
  if (mKind != Kind::Dictionary) return nullptr;
  auto it = std::lower_bound(mKeys.begin(), mKeys.end(), key);
  if (it == mKeys.end() || *it != key) return nullptr;
  return &mItems[static_cast<std::size_t>(it - mKeys.begin())];
}

void PropertyValue::Set(std::string const& key, PropertyValue value) {
  if (mKind != Kind::Dictionary) return;
  auto it = std::lower_bound(mKeys.begin(), mKeys.end(), key);
  // Taken as an offset because inserting into mKeys invalidates the iterator, and the same
  // position is needed for mItems afterwards.
  auto index = it - mKeys.begin();
  if (it != mKeys.end() && *it == key) {
    mItems[static_cast<std::size_t>(index)] = std::move(value);
    return;
  }
  mKeys.insert(it, key);
  mItems.insert(mItems.begin() + index, std::move(value));
}

void PropertyValue::Remove(std::string const& key) {
  if (mKind != Kind::Dictionary) return;
  auto it = std::lower_bound(mKeys.begin(), mKeys.end(), key);
  if (it == mKeys.end() || *it != key) return;
  auto index = it - mKeys.begin();
  mKeys.erase(it);
  mItems.erase(mItems.begin() + index);
}

// Only the field that belongs to the kind is compared. Sorted keys make dictionaries equal
// whatever order their entries were set in, while array order counts. Comparing reals by bits also
// makes 0.0 and -0.0 differ.
bool PropertyValue::operator==(PropertyValue const& other) const {
  if (mKind != other.mKind) return false;
  switch (mKind) {
    case Kind::String:
    case Kind::Data:
      return mBytes == other.mBytes;
    case Kind::Integer:
    case Kind::Boolean:
    case Kind::Date:
      return mInteger == other.mInteger;
    case Kind::Real:
      // Bit patterns, so that a stored NaN reads back equal to itself.
      return std::memcmp(&mReal, &other.mReal, sizeof mReal) == 0;
    case Kind::Array:
      return mItems == other.mItems;
    case Kind::Dictionary:
      return mKeys == other.mKeys && mItems == other.mItems;
  }
  return false;
}
