// The value type that crosses method and event channels.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace uie {

class EncodableValue;

// A map that keeps its insertion order; keys are values themselves. Entries
// live in insertion order. A small map is searched by walking it; a larger
// one keeps an open-addressing index of its entries by key hash, so lookup
// and insertion take constant time and a message with many keys decodes in
// linear time.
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
  // Up to this many entries a walk is quicker than hashing the key.
  static constexpr size_t kWalkedEntries = 8;
  // One place of the index: the low bits of the key's hash, and the
  // entry's position + 1 (0: the place is free).
  struct Slot {
    uint32_t hash;
    uint32_t position;
  };

  // The entry of `key`, by a walk or by the index; in the latter case
  // `hash` gets the key's hash.
  std::optional<size_t> Locate(const EncodableValue& key, uint32_t& hash) const;
  std::optional<size_t> Position(const EncodableValue& key, uint32_t hash) const;
  // Appends an entry the map does not hold yet; `hash` is the key's when
  // the map is indexed.
  void Append(EncodableValue key, EncodableValue value, uint32_t hash);
  // Makes the index anew with room for `count` entries at most half full.
  void Reindex(size_t count);
  // Puts a slot at the first free place from its hash on.
  void Place(Slot slot);
  static uint32_t Hash32(const EncodableValue& key);

  std::vector<Entry> entries_;
  // Empty while the map is walked; else a power of two of places, linear
  // probing.
  std::vector<Slot> index_;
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
  if (count > kWalkedEntries && index_.size() < 2 * count) Reindex(count);
}

inline size_t EncodableMap::size() const { return entries_.size(); }
inline bool EncodableMap::empty() const { return entries_.empty(); }
inline EncodableMap::const_iterator EncodableMap::begin() const { return entries_.begin(); }
inline EncodableMap::const_iterator EncodableMap::end() const { return entries_.end(); }

inline uint32_t EncodableMap::Hash32(const EncodableValue& key) {
  return static_cast<uint32_t>(HashOf(key));
}

inline std::optional<size_t> EncodableMap::Locate(const EncodableValue& key, uint32_t& hash) const {
  if (!index_.empty()) {
    hash = Hash32(key);
    return Position(key, hash);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (static_cast<const EncodableVariant&>(entries_[i].first) ==
        static_cast<const EncodableVariant&>(key))
      return i;
  }
  return std::nullopt;
}

inline std::optional<size_t> EncodableMap::Position(const EncodableValue& key, uint32_t hash) const {
  const size_t mask = index_.size() - 1;
  for (size_t place = hash & mask;; place = (place + 1) & mask) {
    const Slot& slot = index_[place];
    if (slot.position == 0) return std::nullopt;
    if (slot.hash == hash &&
        static_cast<const EncodableVariant&>(entries_[slot.position - 1].first) ==
            static_cast<const EncodableVariant&>(key))
      return slot.position - 1;
  }
}

inline void EncodableMap::Reindex(size_t count) {
  size_t places = 16;
  while (places < 2 * count) places *= 2;
  std::vector<Slot> previous(places, Slot{0, 0});
  previous.swap(index_);
  if (previous.empty()) {
    for (size_t i = 0; i < entries_.size(); ++i)
      Place(Slot{Hash32(entries_[i].first), static_cast<uint32_t>(i + 1)});
  } else {
    // The hashes kept in the places are all a larger index needs.
    for (const Slot& slot : previous)
      if (slot.position != 0) Place(slot);
  }
}

inline void EncodableMap::Place(Slot slot) {
  const size_t mask = index_.size() - 1;
  size_t at = slot.hash & mask;
  while (index_[at].position != 0) at = (at + 1) & mask;
  index_[at] = slot;
}

inline void EncodableMap::Append(EncodableValue key, EncodableValue value, uint32_t hash) {
  // Positions are kept in 32 bits; a message cannot hold that many keys.
  if (entries_.size() >= UINT32_MAX - 1) throw std::length_error("map too large");
  entries_.emplace_back(std::move(key), std::move(value));
  if (index_.empty()) {
    if (entries_.size() > kWalkedEntries) Reindex(entries_.size());
    return;
  }
  if (2 * entries_.size() > index_.size()) Reindex(entries_.size());
  Place(Slot{hash, static_cast<uint32_t>(entries_.size())});
}

inline const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
  uint32_t hash = 0;
  const auto position = Locate(key, hash);
  return position ? &entries_[*position].second : nullptr;
}

inline EncodableValue& EncodableMap::operator[](const EncodableValue& key) {
  uint32_t hash = 0;
  if (const auto position = Locate(key, hash)) return entries_[*position].second;
  Append(key, EncodableValue(), hash);
  return entries_.back().second;
}

inline void EncodableMap::emplace(EncodableValue key, EncodableValue value) {
  uint32_t hash = 0;
  if (Locate(key, hash)) return;
  Append(std::move(key), std::move(value), hash);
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
