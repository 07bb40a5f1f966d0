// The value type that crosses method and event channels.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace uie {

class EncodableValue;

// A map that keeps its insertion order; keys are values themselves. Entries
// live in insertion order; an index by key hash makes lookup and insertion
// constant time, so a message with many keys decodes in linear time.
class EncodableMap {
 public:
  using Entry = std::pair<EncodableValue, EncodableValue>;
  // Read-only walks: a key changed in place would no longer match its hash.
  using const_iterator = std::vector<Entry>::const_iterator;

  EncodableMap() = default;
  EncodableMap(std::initializer_list<Entry> entries);

  // Inserts when absent; the existing entry keeps its place.
  EncodableValue& operator[](const EncodableValue& key);
  const EncodableValue* find(const EncodableValue& key) const;
  void emplace(EncodableValue key, EncodableValue value);
  void reserve(size_t count);
  size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  bool operator==(const EncodableMap& other) const;

 private:
  std::optional<size_t> Position(const EncodableValue& key, size_t hash) const;

  std::vector<Entry> entries_;
  // Hash of a key -> positions in entries_ of the keys with that hash.
  std::unordered_multimap<size_t, size_t> index_;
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

// Equal values hash alike; the alternative takes part, as in equality
// (int32 1 and int64 1 are different keys).
inline size_t HashOf(const EncodableValue& value) {
  size_t hash = std::hash<size_t>()(value.index());
  const auto mix = [&hash](size_t part) {
    hash ^= part + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  };
  if (const auto* flag = value.get_if<bool>()) {
    mix(std::hash<bool>()(*flag));
  } else if (const auto* small = value.get_if<int32_t>()) {
    mix(std::hash<int32_t>()(*small));
  } else if (const auto* large = value.get_if<int64_t>()) {
    mix(std::hash<int64_t>()(*large));
  } else if (const auto* number = value.get_if<double>()) {
    // 0.0 and -0.0 are equal keys.
    mix(*number == 0.0 ? 0 : std::hash<double>()(*number));
  } else if (const auto* text = value.get_if<std::string>()) {
    mix(std::hash<std::string>()(*text));
  } else if (const auto* list = value.get_if<EncodableList>()) {
    for (const auto& element : *list) mix(HashOf(element));
  } else if (const auto* map = value.get_if<EncodableMap>()) {
    for (const auto& [key, element] : *map) {
      mix(HashOf(key));
      mix(HashOf(element));
    }
  }
  return hash;
}

inline EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
  for (const auto& entry : entries) emplace(entry.first, entry.second);
}

inline void EncodableMap::reserve(size_t count) {
  entries_.reserve(count);
  index_.reserve(count);
}

inline size_t EncodableMap::size() const { return entries_.size(); }
inline bool EncodableMap::empty() const { return entries_.empty(); }
inline EncodableMap::const_iterator EncodableMap::begin() const { return entries_.begin(); }
inline EncodableMap::const_iterator EncodableMap::end() const { return entries_.end(); }

inline std::optional<size_t> EncodableMap::Position(const EncodableValue& key, size_t hash) const {
  const auto [first, last] = index_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (static_cast<const EncodableVariant&>(entries_[it->second].first) ==
        static_cast<const EncodableVariant&>(key))
      return it->second;
  }
  return std::nullopt;
}

inline const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
  const auto position = Position(key, HashOf(key));
  return position ? &entries_[*position].second : nullptr;
}

inline EncodableValue& EncodableMap::operator[](const EncodableValue& key) {
  const size_t hash = HashOf(key);
  if (const auto position = Position(key, hash)) return entries_[*position].second;
  index_.emplace(hash, entries_.size());
  entries_.emplace_back(key, EncodableValue());
  return entries_.back().second;
}

inline void EncodableMap::emplace(EncodableValue key, EncodableValue value) {
  const size_t hash = HashOf(key);
  if (Position(key, hash)) return;
  index_.emplace(hash, entries_.size());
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
