#include "search/navigation/bounded_json.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <vector>

#include "common/json/reader.h"

namespace norvane::search::navigation::json_value {

namespace {

namespace bj = boost::json;
namespace json = common::json;

// The first pass: counts values and tracks depth and pointer estimates without building
// anything, so hostile text is refused before a value is allocated for it.
class LimitChecker {
 public:
  constexpr static std::size_t max_object_size = kMaxValues;
  constexpr static std::size_t max_array_size = kMaxValues;
  constexpr static std::size_t max_key_size = kMaxInputBytes;
  constexpr static std::size_t max_string_size = kMaxInputBytes;

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code& ec) { return open(false, ec); }
  bool on_array_end(std::size_t, bj::error_code&) { return close(); }
  bool on_object_begin(bj::error_code& ec) { return open(true, ec); }
  bool on_object_end(std::size_t, bj::error_code&) { return close(); }
  bool on_string_part(bj::string_view, std::size_t, bj::error_code& ec) { return scalar_part(ec); }
  bool on_string(bj::string_view, std::size_t, bj::error_code& ec) { return scalar_end(ec); }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    key_length_ += escaped_length(s);
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    key_length_ += escaped_length(s);
    key_estimate_ = frames_.back().estimate + 1 + key_length_;
    key_length_ = 0;
    return true;
  }
  bool on_number_part(bj::string_view, bj::error_code& ec) { return scalar_part(ec); }
  bool on_int64(std::int64_t, bj::string_view, bj::error_code& ec) { return scalar_end(ec); }
  bool on_uint64(std::uint64_t, bj::string_view, bj::error_code& ec) { return scalar_end(ec); }
  bool on_double(double, bj::string_view, bj::error_code& ec) { return scalar_end(ec); }
  bool on_bool(bool, bj::error_code& ec) { return scalar_end(ec); }
  bool on_null(bj::error_code& ec) { return scalar_end(ec); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  struct Frame {
    bool object;
    std::uint64_t estimate;
  };

  static std::uint64_t escaped_length(bj::string_view s) {
    std::uint64_t length = s.size();
    for (char c : s) length += (c == '~' || c == '/') ? 1 : 0;
    return length;
  }

  // Takes one value from the budget and checks the place the next value would sit at.
  bool begin_value(bj::error_code& ec, std::uint64_t& estimate) {
    const std::size_t depth = frames_.size();
    if (frames_.empty()) {
      estimate = 0;
    } else if (frames_.back().object) {
      estimate = key_estimate_;
    } else {
      estimate = frames_.back().estimate + 12;
    }
    if (budget_ == 0 || depth > kMaxDepth || estimate > kMaxPointerEstimate) {
      ec = bj::error::too_deep;  // any error: the reader gives no value
      return false;
    }
    --budget_;
    return true;
  }
  bool open(bool object, bj::error_code& ec) {
    std::uint64_t estimate = 0;
    if (!begin_value(ec, estimate)) return false;
    frames_.push_back(Frame{object, estimate});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }
  // Strings and numbers may arrive in parts; only the first part begins the value.
  bool scalar_part(bj::error_code& ec) {
    if (in_scalar_) return true;
    in_scalar_ = true;
    std::uint64_t estimate = 0;
    return begin_value(ec, estimate);
  }
  bool scalar_end(bj::error_code& ec) {
    if (in_scalar_) {
      in_scalar_ = false;
      return true;
    }
    std::uint64_t estimate = 0;
    return begin_value(ec, estimate);
  }

  std::uint32_t budget_ = kMaxValues;
  std::vector<Frame> frames_;
  std::uint64_t key_length_ = 0;
  std::uint64_t key_estimate_ = 0;
  bool in_scalar_ = false;
};

bool within_limits(std::string_view text) {
  bj::parse_options options;
  options.max_depth = kMaxDepth + 2;  // deeper text fails in the checker's own count first
  bj::basic_parser<LimitChecker> parser(options);
  bj::error_code ec;
  parser.write_some(false, text.data(), text.size(), ec);
  // Trailing text is the full reader's to judge.
  return !ec || ec == bj::error::extra_data;
}

// Puts every object's keys in ascending order; false when an object repeats a key.
bool sort_unique(json::Value& value) {
  if (json::Array* array = value.kind() == json::Kind::array ? &value.as_array() : nullptr) {
    for (json::Value& element : *array) {
      if (!sort_unique(element)) return false;
    }
    return true;
  }
  json::Object* object = value.if_object();
  if (object == nullptr) return true;
  std::vector<json::Member> members;
  members.reserve(object->size());
  for (json::Member& member : *object) {
    if (!sort_unique(member.value)) return false;
    members.push_back(std::move(member));
  }
  std::sort(members.begin(), members.end(), [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (members[i - 1].key == members[i].key) return false;
  }
  value = json::Value(json::Object::from_sorted(std::move(members)));
  return true;
}

}  // namespace

std::optional<json::Value> parse(std::string_view text) {
  if (text.size() > kMaxInputBytes) return std::nullopt;
  if (!within_limits(text)) return std::nullopt;
  auto read = json::read(text, json::ReadOptions{json::KeyOrder::document, kMaxDepth + 2});
  if (!read) return std::nullopt;
  json::Value value = std::move(read).value();
  if (!sort_unique(value)) return std::nullopt;
  return value;
}

}  // namespace norvane::search::navigation::json_value
