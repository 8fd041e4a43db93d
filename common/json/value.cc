#include "common/json/value.h"

#include <algorithm>

namespace norvane::common::json {

namespace {

bool key_less(const Member& a, const Member& b) { return a.key < b.key; }

// Entries in ascending key order; for repeated keys the last entry stands.
std::vector<const Member*> sorted_view(const std::vector<Member>& members) {
  std::vector<const Member*> view;
  view.reserve(members.size());
  for (const Member& m : members) view.push_back(&m);
  std::stable_sort(view.begin(), view.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
  std::vector<const Member*> unique;
  unique.reserve(view.size());
  for (const Member* m : view) {
    if (!unique.empty() && unique.back()->key == m->key) {
      unique.back() = m;
    } else {
      unique.push_back(m);
    }
  }
  return unique;
}

}  // namespace

const Value* Object::find(std::string_view key) const {
  if (sorted_) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, std::string_view k) { return m.key < k; });
    return it != members_.end() && it->key == key ? &it->value : nullptr;
  }
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

void Object::push_back(std::string key, Value value) {
  if (sorted_ && !members_.empty() && !(members_.back().key < key)) sorted_ = false;
  members_.push_back(Member{std::move(key), std::move(value)});
}

void Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  if (sorted_) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, const std::string& k) { return m.key < k; });
    members_.insert(it, Member{std::move(key), std::move(value)});
  } else {
    members_.push_back(Member{std::move(key), std::move(value)});
  }
}

bool Object::erase(std::string_view key) {
  auto before = members_.size();
  std::erase_if(members_, [&](const Member& m) { return m.key == key; });
  return members_.size() != before;
}

void Object::sort() {
  if (sorted_) return;
  std::stable_sort(members_.begin(), members_.end(), key_less);
  // Keep the last of each run of equal keys.
  std::vector<Member> unique;
  unique.reserve(members_.size());
  for (Member& m : members_) {
    if (!unique.empty() && unique.back().key == m.key) {
      unique.back() = std::move(m);
    } else {
      unique.push_back(std::move(m));
    }
  }
  members_ = std::move(unique);
  sorted_ = true;
}

Object Object::from_sorted(std::vector<Member> members) {
  Object o;
  o.members_ = std::move(members);
  o.sorted_ = true;
  return o;
}

Object Object::from_ordered(std::vector<Member> members) {
  Object o;
  for (Member& m : members) o.push_back(std::move(m.key), std::move(m.value));
  return o;
}

bool operator==(const Object& a, const Object& b) {
  if (a.sorted_ && b.sorted_) {
    if (a.members_.size() != b.members_.size()) return false;
    for (std::size_t i = 0; i < a.members_.size(); ++i) {
      if (a.members_[i].key != b.members_[i].key || !(a.members_[i].value == b.members_[i].value)) return false;
    }
    return true;
  }
  // Objects are maps: compare them in key order, whatever order they are held in.
  auto va = sorted_view(a.members_);
  auto vb = sorted_view(b.members_);
  if (va.size() != vb.size()) return false;
  for (std::size_t i = 0; i < va.size(); ++i) {
    if (va[i]->key != vb[i]->key || !(va[i]->value == vb[i]->value)) return false;
  }
  return true;
}

bool operator==(const Value& a, const Value& b) {
  if (a.data_.index() != b.data_.index()) return false;
  switch (a.kind()) {
    case Kind::null: return true;
    case Kind::boolean: return a.as_bool() == b.as_bool();
    case Kind::unsigned_integer: return a.as_unsigned() == b.as_unsigned();
    case Kind::negative_integer: return a.as_negative() == b.as_negative();
    case Kind::floating: return a.as_double() == b.as_double();  // -0.0 equals 0.0
    case Kind::string: return a.as_string() == b.as_string();
    case Kind::array: return a.as_array() == b.as_array();
    case Kind::object: return a.as_object() == b.as_object();
  }
  return false;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean";
    case Kind::unsigned_integer: return "unsigned integer";
    case Kind::negative_integer: return "negative integer";
    case Kind::floating: return "floating point";
    case Kind::string: return "string";
    case Kind::array: return "array";
    case Kind::object: return "object";
  }
  return "?";
}

}  // namespace norvane::common::json
