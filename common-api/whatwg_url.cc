#include "common-api/whatwg_url.h"

#include <cstddef>

#include "common-api/url_encoding.h"
#include "common-api/url_host.h"
#include "common/unicode.h"

namespace norvane::common_api {
namespace {

using url::append_percent_encoded;
using url::EncodeSet;

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string preprocess(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

enum class State {
  kSchemeStart, kScheme, kNoScheme, kSpecialAuthoritySlashes, kPathOrAuthority,
  kSpecialAuthorityIgnoreSlashes, kAuthority, kHost, kPort, kFile, kFileSlash, kFileHost,
  kPathStart, kPath, kOpaquePath, kQuery, kFragment,
};

// The basic URL parser without a base URL or state override, over the bytes of valid UTF-8:
// every decision looks at ASCII only, and non-ASCII bytes are percent-encoded one by one.
class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)), size_(static_cast<std::ptrdiff_t>(input_.size())) {}

  Result<Url> run() {
    for (;;) {
      int c = (pointer_ >= 0 && pointer_ < size_) ? static_cast<unsigned char>(input_[pointer_]) : kEof;
      NORVANE_CHECK(step(c));
      if (pointer_ >= size_) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  std::string_view remaining() const {
    std::size_t next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }

  void shorten_path() {
    auto& path = url_.path_segments;
    if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  Status step(int c) {
    const bool special = is_special_scheme(url_.scheme);
    switch (state_) {
      case State::kSchemeStart: return scheme_start(c);
      case State::kScheme: return scheme(c);
      case State::kNoScheme: return no_scheme(c);
      case State::kSpecialAuthoritySlashes: return special_authority_slashes(c);
      case State::kPathOrAuthority: return path_or_authority(c);
      case State::kSpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes(c);
      case State::kAuthority: return authority(c, special);
      case State::kHost: return host(c, special);
      case State::kPort: return port(c, special);
      case State::kFile: return file(c);
      case State::kFileSlash: return file_slash(c);
      case State::kFileHost: return file_host(c);
      case State::kPathStart: return path_start(c, special);
      case State::kPath: return path(c, special);
      case State::kOpaquePath: return opaque_path(c);
      case State::kQuery: return query(c, special);
      case State::kFragment: return fragment(c);
    }
    return {};
  }

  Status scheme_start(int c) {
    if (is_alpha(c)) {
      buffer_ += lower(c);
      state_ = State::kScheme;
    } else {
      state_ = State::kNoScheme;
      --pointer_;
    }
    return {};
  }

  Status scheme(int c) {
    if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += lower(c);
    } else if (c == ':') {
      url_.scheme = std::move(buffer_);
      buffer_.clear();
      if (url_.scheme == "file") {
        state_ = State::kFile;
      } else if (is_special_scheme(url_.scheme)) {
        state_ = State::kSpecialAuthoritySlashes;
      } else if (remaining().starts_with('/')) {
        state_ = State::kPathOrAuthority;
        ++pointer_;
      } else {
        url_.has_opaque_path = true;
        state_ = State::kOpaquePath;
      }
    } else {
      buffer_.clear();
      state_ = State::kNoScheme;
      pointer_ = -1;
    }
    return {};
  }

  // Without a base URL, a relative reference cannot be resolved.
  Status no_scheme(int) { return fail("relative URL without a base"); }

  Status special_authority_slashes(int c) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining().starts_with('/')) ++pointer_;
    else --pointer_;
    return {};
  }

  Status path_or_authority(int c) {
    if (c == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      --pointer_;
    }
    return {};
  }

  Status special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::kAuthority;
      --pointer_;
    }
    return {};
  }

  Status authority(int c, bool special) {
    if (c == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char b : buffer_) {
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_percent_encoded(password_token_seen_ ? url_.password : url_.username, std::string_view(&b, 1),
                               EncodeSet::kUserinfo);
      }
      buffer_.clear();
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
      if (at_sign_seen_ && buffer_.empty()) return fail("credentials without a host");
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Status host(int c, bool special) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail("empty host");
      url_.host = NORVANE_TRY(url::parse_host(buffer_, !special));
      buffer_.clear();
      state_ = State::kPort;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
      --pointer_;
      if (special && buffer_.empty()) return fail("empty host");
      url_.host = NORVANE_TRY(url::parse_host(buffer_, !special));
      buffer_.clear();
      state_ = State::kPathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Status port(int c, bool special) {
    if (is_digit(c)) {
      buffer_ += static_cast<char>(c);
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
      if (!buffer_.empty()) {
        std::uint32_t port = 0;
        for (char d : buffer_) {
          port = port * 10 + static_cast<std::uint32_t>(d - '0');
          if (port > 65535) return fail("invalid port number");
        }
        if (default_port(url_.scheme) == port) url_.port.reset();
        else url_.port = static_cast<std::uint16_t>(port);
        buffer_.clear();
      }
      state_ = State::kPathStart;
      --pointer_;
    } else {
      return fail("invalid port number");
    }
    return {};
  }

  Status file(int c) {
    url_.host = "";
    if (c == '/' || c == '\\') {
      state_ = State::kFileSlash;
    } else {
      state_ = State::kPath;
      --pointer_;
    }
    return {};
  }

  Status file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::kFileHost;
    } else {
      state_ = State::kPath;
      --pointer_;
    }
    return {};
  }

  Status file_host(int c) {
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      --pointer_;
      if (is_windows_drive_letter(buffer_)) {
        // The buffer is kept: it becomes the first path segment.
        state_ = State::kPath;
      } else if (buffer_.empty()) {
        url_.host = "";
        state_ = State::kPathStart;
      } else {
        std::string host = NORVANE_TRY(url::parse_host(buffer_, false));
        url_.host = host == "localhost" ? "" : std::move(host);
        buffer_.clear();
        state_ = State::kPathStart;
      }
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Status path_start(int c, bool special) {
    if (special) {
      state_ = State::kPath;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c != kEof) {
      state_ = State::kPath;
      if (c != '/') --pointer_;
    }
    return {};
  }

  Status path(int c, bool special) {
    if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
      const bool slash = c == '/' || (special && c == '\\');
      if (is_double_dot_segment(buffer_)) {
        shorten_path();
        if (!slash) url_.path_segments.emplace_back();
      } else if (is_single_dot_segment(buffer_)) {
        if (!slash) url_.path_segments.emplace_back();
      } else {
        if (url_.scheme == "file" && url_.path_segments.empty() && is_windows_drive_letter(buffer_)) {
          buffer_[1] = ':';
        }
        url_.path_segments.push_back(buffer_);
      }
      buffer_.clear();
      if (c == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      }
    } else {
      char b = static_cast<char>(c);
      append_percent_encoded(buffer_, std::string_view(&b, 1), EncodeSet::kPath);
    }
    return {};
  }

  Status opaque_path(int c) {
    if (c == '?') {
      url_.query = "";
      state_ = State::kQuery;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c == ' ') {
      auto rest = remaining();
      url_.opaque_path += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
    } else if (c != kEof) {
      char b = static_cast<char>(c);
      append_percent_encoded(url_.opaque_path, std::string_view(&b, 1), EncodeSet::kC0Control);
    }
    return {};
  }

  Status query(int c, bool special) {
    if (c == '#') {
      url_.fragment = "";
      state_ = State::kFragment;
    } else if (c != kEof) {
      char b = static_cast<char>(c);
      append_percent_encoded(*url_.query, std::string_view(&b, 1),
                             special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    }
    return {};
  }

  Status fragment(int c) {
    if (c != kEof) {
      char b = static_cast<char>(c);
      append_percent_encoded(*url_.fragment, std::string_view(&b, 1), EncodeSet::kFragment);
    }
    return {};
  }
  std::string input_;
  std::ptrdiff_t size_;
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Url url_;
};

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::path() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const auto& segment : path_segments) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (!host && !has_opaque_path && path_segments.size() > 1 && path_segments[0].empty()) out += "/.";
  out += path();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view input) {
  if (!common::is_valid_utf8(input)) return fail("URL is not valid UTF-8");
  return Parser(preprocess(input)).run();
}

}  // namespace norvane::common_api
