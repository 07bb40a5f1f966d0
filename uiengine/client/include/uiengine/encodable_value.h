// The value type that crosses method and event channels.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace uie {

class EncodableValue;

// A map that keeps its insertion order; keys are values themselves.
class EncodableMap {
 public:
  using Entry = std::pair<EncodableValue, EncodableValue>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  EncodableMap() = default;
  EncodableMap(std::initializer_list<Entry> entries);

  // Inserts when absent; the existing entry keeps its place.
  EncodableValue& operator[](const EncodableValue& key);
  const EncodableValue* find(const EncodableValue& key) const;
  void emplace(EncodableValue key, EncodableValue value);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  bool operator==(const EncodableMap& other) const;

 private:
  std::vector<Entry> entries_;
};

using EncodableList = std::vector<EncodableValue>;

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                                      EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
 public:
  using EncodableVariant::EncodableVariant;
  using EncodableVariant::operator=;

  EncodableValue() = default;
  // Without this a string literal would silently become a bool.
  EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(this); }
  template <typename T>
  T* get_if() { return std::get_if<T>(this); }

  // Either integer width as 64 bits; no value for anything else.
  bool ReadInteger(int64_t& out) const;
  // The value of a key when this is a map holding it; null otherwise.
  const EncodableValue* Find(const char* key) const;
};

inline EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
  for (const auto& entry : entries) emplace(entry.first, entry.second);
}

inline const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
  for (const auto& entry : entries_) {
    if (static_cast<const EncodableVariant&>(entry.first) ==
        static_cast<const EncodableVariant&>(key))
      return &entry.second;
  }
  return nullptr;
}

inline EncodableValue& EncodableMap::operator[](const EncodableValue& key) {
  if (const EncodableValue* found = find(key)) return const_cast<EncodableValue&>(*found);
  entries_.emplace_back(key, EncodableValue());
  return entries_.back().second;
}

inline void EncodableMap::emplace(EncodableValue key, EncodableValue value) {
  if (find(key) != nullptr) return;
  entries_.emplace_back(std::move(key), std::move(value));
}

inline bool EncodableMap::operator==(const EncodableMap& other) const {
  return entries_ == other.entries_;
}

inline bool EncodableValue::ReadInteger(int64_t& out) const {
  if (const auto* small = get_if<int32_t>()) {
    out = *small;
    return true;
  }
  if (const auto* large = get_if<int64_t>()) {
    out = *large;
    return true;
  }
  return false;
}

inline const EncodableValue* EncodableValue::Find(const char* key) const {
  const auto* map = get_if<EncodableMap>();
  return map ? map->find(EncodableValue(key)) : nullptr;
}

}  // namespace uie
