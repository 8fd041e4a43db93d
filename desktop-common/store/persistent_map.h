#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace norvane::desktop {

// An ordered map whose copies share structure: copying costs O(1), and an insert or erase copies
// only the O(log n) nodes on one path, leaving every other copy unchanged. The catalog of tens of
// thousands of chats is copied out of the store's lock for every page query, so a plain std::map
// would cost a full copy each time.
//
// A weight-balanced tree (the balance rules of Adams' sets, delta 3 and ratio 2): every node
// knows its subtree's size, which also gives positional access for paging in O(log n).
template <typename K, typename V, typename Compare = std::less<>>
class PersistentMap {
  struct Node;
  using NodePtr = std::shared_ptr<const Node>;

  struct Node {
    K key;
    V value;
    NodePtr left;
    NodePtr right;
    std::size_t size;
  };

 public:
  using key_type = K;
  using mapped_type = V;

  // In-order iteration; valid while the map it came from is neither changed nor destroyed.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = const Node*;
    using reference = const Node&;

    const_iterator() = default;
    const K& key() const { return path_.back()->key; }
    const V& value() const { return path_.back()->value; }
    // The node, whose `key` and `value` members can be read directly.
    const Node& operator*() const { return *path_.back(); }
    const Node* operator->() const { return path_.back(); }

    const_iterator& operator++() {
      const Node* node = path_.back();
      path_.pop_back();
      descend_left(node->right.get());
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      if (a.path_.empty() || b.path_.empty()) return a.path_.empty() == b.path_.empty();
      return a.path_.back() == b.path_.back();
    }

   private:
    friend class PersistentMap;
    void descend_left(const Node* node) {
      for (; node; node = node->left.get()) path_.push_back(node);
    }
    // The stack holds the current node on top and, below it, each ancestor still to be visited.
    std::vector<const Node*> path_;
  };

  PersistentMap() = default;

  std::size_t size() const { return size_of(root_); }
  bool empty() const { return !root_; }
  // Whether both are copies of one state, told in O(1); equal maps built apart are not.
  bool same_state(const PersistentMap& other) const { return root_ == other.root_; }

  const V* find(const auto& key) const {
    const Node* node = root_.get();
    while (node) {
      if (less_(key, node->key)) {
        node = node->left.get();
      } else if (less_(node->key, key)) {
        node = node->right.get();
      } else {
        return &node->value;
      }
    }
    return nullptr;
  }
  bool contains(const auto& key) const { return find(key) != nullptr; }

  // Sets `key` to `value`, replacing an existing value.
  void insert_or_assign(K key, V value) { root_ = insert(root_, std::move(key), std::move(value)); }

  // Removes `key`; returns whether it was there.
  bool erase(const auto& key) {
    bool removed = false;
    root_ = remove(root_, key, removed);
    return removed;
  }

  void clear() { root_.reset(); }

  const_iterator begin() const {
    const_iterator it;
    it.descend_left(root_.get());
    return it;
  }
  const_iterator end() const { return {}; }

  // The entry at position `index` in key order, or end() past the last.
  const_iterator nth(std::size_t index) const {
    const_iterator it;
    const Node* node = root_.get();
    while (node) {
      std::size_t left = size_of(node->left);
      if (index < left) {
        it.path_.push_back(node);
        node = node->left.get();
      } else if (index == left) {
        it.path_.push_back(node);
        return it;
      } else {
        index -= left + 1;
        node = node->right.get();
      }
    }
    return {};
  }

  // Equal when both hold the same keys with equal values.
  friend bool operator==(const PersistentMap& a, const PersistentMap& b) {
    if (a.root_ == b.root_) return true;
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (!(i.key() == j.key()) || !(i.value() == j.value())) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kDelta = 3;
  static constexpr std::size_t kRatio = 2;

  static std::size_t size_of(const NodePtr& node) { return node ? node->size : 0; }

  static NodePtr make(K key, V value, NodePtr left, NodePtr right) {
    std::size_t size = size_of(left) + size_of(right) + 1;
    return std::make_shared<const Node>(Node{std::move(key), std::move(value), std::move(left), std::move(right), size});
  }

  static NodePtr single_left(K key, V value, NodePtr left, const NodePtr& right) {
    return make(right->key, right->value, make(std::move(key), std::move(value), std::move(left), right->left),
                right->right);
  }
  static NodePtr double_left(K key, V value, NodePtr left, const NodePtr& right) {
    const NodePtr& inner = right->left;
    return make(inner->key, inner->value, make(std::move(key), std::move(value), std::move(left), inner->left),
                make(right->key, right->value, inner->right, right->right));
  }
  static NodePtr single_right(K key, V value, const NodePtr& left, NodePtr right) {
    return make(left->key, left->value, left->left,
                make(std::move(key), std::move(value), left->right, std::move(right)));
  }
  static NodePtr double_right(K key, V value, const NodePtr& left, NodePtr right) {
    const NodePtr& inner = left->right;
    return make(inner->key, inner->value, make(left->key, left->value, left->left, inner->left),
                make(std::move(key), std::move(value), inner->right, std::move(right)));
  }

  // Joins two subtrees that were balanced before one of them grew or shrank by one.
  static NodePtr balance(K key, V value, NodePtr left, NodePtr right) {
    std::size_t l = size_of(left);
    std::size_t r = size_of(right);
    if (l + r <= 1) return make(std::move(key), std::move(value), std::move(left), std::move(right));
    if (r > kDelta * l) {
      if (size_of(right->left) < kRatio * size_of(right->right)) {
        return single_left(std::move(key), std::move(value), std::move(left), right);
      }
      return double_left(std::move(key), std::move(value), std::move(left), right);
    }
    if (l > kDelta * r) {
      if (size_of(left->right) < kRatio * size_of(left->left)) {
        return single_right(std::move(key), std::move(value), left, std::move(right));
      }
      return double_right(std::move(key), std::move(value), left, std::move(right));
    }
    return make(std::move(key), std::move(value), std::move(left), std::move(right));
  }

  NodePtr insert(const NodePtr& node, K key, V value) const {
    if (!node) return make(std::move(key), std::move(value), nullptr, nullptr);
    if (less_(key, node->key)) {
      return balance(node->key, node->value, insert(node->left, std::move(key), std::move(value)), node->right);
    }
    if (less_(node->key, key)) {
      return balance(node->key, node->value, node->left, insert(node->right, std::move(key), std::move(value)));
    }
    return make(std::move(key), std::move(value), node->left, node->right);
  }

  // Removes the smallest entry of a non-empty tree, handing its key and value out.
  static NodePtr remove_min(const NodePtr& node, K& key, V& value) {
    if (!node->left) {
      key = node->key;
      value = node->value;
      return node->right;
    }
    NodePtr left = remove_min(node->left, key, value);
    return balance(node->key, node->value, std::move(left), node->right);
  }
  static NodePtr remove_max(const NodePtr& node, K& key, V& value) {
    if (!node->right) {
      key = node->key;
      value = node->value;
      return node->left;
    }
    NodePtr right = remove_max(node->right, key, value);
    return balance(node->key, node->value, node->left, std::move(right));
  }

  // Joins the two subtrees of a removed node, taking the new root from the larger side.
  static NodePtr glue(const NodePtr& left, const NodePtr& right) {
    if (!left) return right;
    if (!right) return left;
    K key;
    V value;
    if (size_of(left) > size_of(right)) {
      NodePtr rest = remove_max(left, key, value);
      return balance(std::move(key), std::move(value), std::move(rest), right);
    }
    NodePtr rest = remove_min(right, key, value);
    return balance(std::move(key), std::move(value), left, std::move(rest));
  }

  NodePtr remove(const NodePtr& node, const auto& key, bool& removed) const {
    if (!node) return node;
    if (less_(key, node->key)) {
      NodePtr left = remove(node->left, key, removed);
      if (!removed) return node;
      return balance(node->key, node->value, std::move(left), node->right);
    }
    if (less_(node->key, key)) {
      NodePtr right = remove(node->right, key, removed);
      if (!removed) return node;
      return balance(node->key, node->value, node->left, std::move(right));
    }
    removed = true;
    return glue(node->left, node->right);
  }

  NodePtr root_;
  [[no_unique_address]] Compare less_;
};

// An ordered set with the same sharing: the map's keys with an empty value.
struct Present {
  friend bool operator==(Present, Present) { return true; }
};
template <typename K, typename Compare = std::less<>>
using PersistentSet = PersistentMap<K, Present, Compare>;

}  // namespace norvane::desktop
