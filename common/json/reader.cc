#include "common/json/reader.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <string>
#include <vector>

namespace norvane::common::json {

namespace {

namespace bj = boost::json;

// Builds values on a stack as the tokenizer reports them. Keys and values of open containers sit
// on flat stacks; a container is assembled from the top entries when it closes.
class ValueBuilder {
 public:
  constexpr static std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  constexpr static std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  constexpr static std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  constexpr static std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  explicit ValueBuilder(KeyOrder order) : order_(order), values_(scratch().values), keys_(scratch().keys) {
    values_.clear();
    keys_.clear();
  }
  // What a text left on the stacks goes now; stacks grown by a text of unusually many entries
  // are given back rather than kept for the life of the thread.
  ~ValueBuilder() {
    values_.clear();
    keys_.clear();
    Scratch& stacks = scratch();
    if (stacks.values.capacity() > kKeptEntries) std::vector<Value>().swap(stacks.values);
    if (stacks.keys.capacity() > kKeptEntries) std::vector<std::string>().swap(stacks.keys);
    if (stacks.order.capacity() > kKeptEntries) std::vector<std::uint32_t>().swap(stacks.order);
  }
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  Value take_result() {
    Value result = std::move(values_.back());
    values_.clear();
    return result;
  }
  // Set when a number's text cannot be held (a magnitude beyond the double range).
  bool number_out_of_range = false;

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t n, bj::error_code&) {
    Array array;
    array.reserve(n);
    auto first = values_.end() - static_cast<std::ptrdiff_t>(n);
    std::move(first, values_.end(), std::back_inserter(array));
    values_.erase(first, values_.end());
    values_.emplace_back(std::move(array));
    return true;
  }
  bool on_object_begin(bj::error_code&) { return true; }
  bool on_object_end(std::size_t n, bj::error_code&) {
    std::vector<Member> members;
    members.reserve(n);
    auto first_value = values_.end() - static_cast<std::ptrdiff_t>(n);
    auto first_key = keys_.end() - static_cast<std::ptrdiff_t>(n);
    if (order_ == KeyOrder::document) {
      for (std::size_t i = 0; i < n; ++i) members.push_back(Member{std::move(first_key[i]), std::move(first_value[i])});
    } else {
      // Entries are moved once, in key order; a repeated key keeps the value of its last occurrence.
      for (std::uint32_t i : key_order(first_key, n)) {
        if (!members.empty() && members.back().key == first_key[i]) {
          members.back().value = std::move(first_value[i]);
        } else {
          members.push_back(Member{std::move(first_key[i]), std::move(first_value[i])});
        }
      }
    }
    values_.erase(first_value, values_.end());
    keys_.erase(first_key, keys_.end());
    if (order_ == KeyOrder::document) {
      values_.emplace_back(Object::from_ordered(std::move(members)));
    } else {
      values_.emplace_back(Object::from_sorted(std::move(members)));
    }
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    values_.emplace_back(std::move(text_));
    text_.clear();
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    keys_.push_back(std::move(text_));
    text_.clear();
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view s, bj::error_code& ec) {
    if (i == 0 && number_starts_with_minus(s)) return on_double(0.0, s, ec);  // "-0"
    number_.clear();
    values_.emplace_back(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&) {
    number_.clear();
    values_.emplace_back(u);
    return true;
  }
  bool on_double(double, bj::string_view s, bj::error_code& ec) {
    // The tokenizer's own conversion may round differently; convert the text exactly.
    number_.append(s.data(), s.size());
    double d = 0;
    const char* first = number_.data();
    const char* last = number_.data() + number_.size();
    auto [ptr, err] = std::from_chars(first, last, d);
    if (err == std::errc::result_out_of_range) {
      if (!magnitude_is_small(number_)) {
        number_out_of_range = true;
        ec = bj::error::exponent_overflow;
        return false;
      }
      d = tiny_value(number_);
    } else if (err != std::errc() || ptr != last || !std::isfinite(d)) {
      number_out_of_range = true;
      ec = bj::error::exponent_overflow;
      return false;
    }
    number_.clear();
    values_.emplace_back(d);
    return true;
  }
  bool on_bool(bool b, bj::error_code&) {
    values_.emplace_back(b);
    return true;
  }
  bool on_null(bj::error_code&) {
    values_.emplace_back(nullptr);
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  bool number_starts_with_minus(bj::string_view s) const {
    return number_.empty() ? (!s.empty() && s.front() == '-') : number_.front() == '-';
  }

  // from_chars reports underflow as out of range; a number whose exponent is negative underflows
  // towards zero rather than overflowing.
  static bool magnitude_is_small(const std::string& text) {
    auto e = text.find_first_of("eE");
    return e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
  }
  // The nearest double of a number that underflows: strtod's answer in the C locale, which keeps
  // subnormals; only its sign matters when it rounds to zero.
  static double tiny_value(const std::string& text) {
    double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d)) d = 0.0;
    return d;
  }

  // The positions of `n` keys in ascending order, equal keys in their order of the text. Objects
  // of agent lines are small and rarely in key order: an insertion sort of positions costs no
  // allocation and moves no entry.
  static constexpr std::size_t kInsertionSortLimit = 32;
  const std::vector<std::uint32_t>& key_order(std::vector<std::string>::iterator keys, std::size_t n) {
    std::vector<std::uint32_t>& order = scratch().order;
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::size_t i = 1;
    while (i < n && keys[i - 1] < keys[i]) ++i;
    if (i == n) return order;
    const auto less = [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
    if (n > kInsertionSortLimit) {
      std::stable_sort(order.begin(), order.end(), less);
      return order;
    }
    for (; i < n; ++i) {
      const std::uint32_t moving = order[i];
      std::size_t j = i;
      while (j > 0 && less(moving, order[j - 1])) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = moving;
    }
    return order;
  }

  // The stacks of open containers outlive one text, so that reading line after line does not
  // grow them afresh each time; a thread reads one text at a time.
  struct Scratch {
    std::vector<Value> values;
    std::vector<std::string> keys;
    std::vector<std::uint32_t> order;
  };
  static constexpr std::size_t kKeptEntries = 4096;
  static Scratch& scratch() {
    thread_local Scratch stacks;
    return stacks;
  }

  KeyOrder order_;
  std::vector<Value>& values_;
  std::vector<std::string>& keys_;
  std::string text_;
  std::string number_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string syntax_message(const bj::error_code& ec, bool number_out_of_range) {
  if (number_out_of_range) return "number out of range";
  if (ec == bj::error::extra_data) return "trailing characters";
  if (ec == bj::error::incomplete) return "EOF while parsing a value";
  if (ec == bj::error::exponent_overflow) return "number out of range";
  if (ec == bj::error::too_deep) return "recursion limit exceeded";
  if (ec == bj::error::illegal_leading_surrogate || ec == bj::error::illegal_trailing_surrogate ||
      ec == bj::error::expected_utf16_escape) {
    return "invalid unicode code point";
  }
  if (ec == bj::error::expected_hex_digit) return "invalid escape";
  if (ec == bj::error::syntax) return "syntax error";
  return ec.message();
}

std::string with_position(std::string message, std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("{} at line {} column {}", message, line, offset - line_start + 1);
}

}  // namespace

Result<Value> read(std::string_view text, const ReadOptions& options) {
  bj::parse_options parse_options;
  parse_options.max_depth = options.max_depth;
  bj::basic_parser<ValueBuilder> parser(parse_options, options.key_order);
  bj::error_code ec;
  std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) {
    return fail(with_position(syntax_message(ec, parser.handler().number_out_of_range), text, consumed));
  }
  for (std::size_t i = consumed; i < text.size(); ++i) {
    if (!is_json_space(text[i])) return fail(with_position("trailing characters", text, i));
  }
  return parser.handler().take_result();
}

}  // namespace norvane::common::json
