#include "desktop-common/discovery/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "async/unique_fd.h"
#include "common-api/project_id.h"
#include "common/json/reader.h"
#include "common/os_error.h"
#include "common/regular_file.h"
#include "common/unicode.h"
#include "desktop-common/discovery/git_identity.h"
#include "desktop-common/model/chat_entry.h"
#include "desktop-common/state/desktop_state.h"
#include "desktop-common/state/file_identity.h"

namespace norvane::desktop {

namespace fs = std::filesystem;
namespace json = common::json;
using common::parser::ChatEvent;
using common::parser::ChatReader;
using common_api::ChatId;
using common_api::SourceKind;

namespace {

constexpr std::string_view kLog = "norvane_desktop_common::discovery";

DesktopError errno_failure(const fs::path& path, int error) {
  return DesktopError::local_file(path, std::error_code(error, std::generic_category()));
}

// Reads a descriptor's bytes for the chat reader, reporting failures in the system's words.
class DescriptorReader final : public common::parser::ByteReader {
 public:
  explicit DescriptorReader(async::UniqueFd fd) : fd_(std::move(fd)) {}
  Result<std::size_t> read(char* data, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_.get(), data, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return Unexpected(os_error(errno));
    }
  }

 private:
  async::UniqueFd fd_;
};

// A chat file, as a regular file only (see regular_file.h).
Result<async::UniqueFd, DesktopError> open_file(const fs::path& path) {
  auto fd = open_regular_file(path.native());
  if (!fd) return Unexpected(DesktopError::local_file(path, fd.error()));
  return async::UniqueFd(*fd);
}

// Lines of a file through a fixed buffer, each up to and including its line feed.
class LineFile {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  enum class Got { line, end, too_long };

  explicit LineFile(int fd) : fd_(fd) {}

  // The next line into `line`; `too_long` once it would pass `limit` bytes, before reading
  // the rest of it.
  Result<Got, int> next(std::string& line, std::uint64_t limit) {
    line.clear();
    for (;;) {
      if (begin_ < end_) {
        const char* start = buffer_ + begin_;
        const void* found = std::memchr(start, '\n', end_ - begin_);
        std::size_t take = found ? static_cast<const char*>(found) - start + 1 : end_ - begin_;
        if (line.size() + take > limit) return Got::too_long;
        line.append(start, take);
        begin_ += take;
        if (found) return Got::line;
      }
      if (at_end_) return line.empty() ? Got::end : Got::line;
      ssize_t n = ::read(fd_, buffer_, kBufferSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Unexpected(errno);
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      at_end_ = n == 0;
    }
  }

 private:
  int fd_;
  char buffer_[kBufferSize];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

const std::string* string_at(const json::Value& root, std::string_view outer, std::string_view inner) {
  const json::Value* parent = root.find(outer);
  if (parent == nullptr) return nullptr;
  const json::Value* value = parent->find(inner);
  return value ? value->if_string() : nullptr;
}

std::optional<std::string> optional_string(const std::string* text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The metadata of a chat, from the first line within the head that records a working directory.
struct HeadScan {
  std::optional<std::string> session_id;
  std::optional<std::string> cwd;
  std::optional<std::string> repository_url;
  std::optional<std::string> parent_thread_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;
};

Result<HeadScan, DesktopError> scan_head(int fd, const fs::path& path) {
  LineFile lines(fd);
  std::string line;
  std::uint64_t total = 0;
  for (;;) {
    auto got = lines.next(line, kHeadScanBytes - total);
    if (!got.ok()) return Unexpected(errno_failure(path, got.error()));
    if (*got != LineFile::Got::line) return HeadScan{};
    total += line.size();
    auto value = json::read(line);
    if (!value.ok()) continue;
    const json::Value& root = *value;
    const std::string* cwd = nullptr;
    if (const json::Value* top = root.find("cwd")) cwd = top->if_string();
    if (cwd == nullptr) cwd = string_at(root, "payload", "cwd");
    if (cwd == nullptr) continue;
    HeadScan scan;
    const json::Value* payload = root.find("payload");
    const json::Value* session = payload ? payload->find("session_id") : nullptr;
    if (session == nullptr && payload) session = payload->find("id");
    if (session) scan.session_id = optional_string(session->if_string());
    scan.cwd = *cwd;
    if (payload) scan.repository_url = optional_string(string_at(*payload, "git", "repository_url"));
    scan.parent_thread_id = optional_string(string_at(root, "payload", "parent_thread_id"));
    scan.agent_path = optional_string(string_at(root, "payload", "agent_path"));
    scan.agent_nickname = optional_string(string_at(root, "payload", "agent_nickname"));
    return scan;
  }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 8-4-4-4-12 hexadecimal digits of either case.
bool is_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

std::string chat_id_text(const fs::path& path, SourceKind source) {
  std::string stem = path.stem().string();
  if (!common::is_valid_utf8(stem)) return "unknown-trace";
  if (source == SourceKind::codex && stem.size() >= 36) {
    std::string_view tail = std::string_view(stem).substr(stem.size() - 36);
    if (is_hyphenated_uuid(tail)) return std::string(tail);
  }
  return stem;
}

// What a file's events say about its title; `chat` is false for a Claude Code file without a
// conversation record.
struct EventTitle {
  std::optional<std::string> title;
  bool chat = true;
};

void warn_unreadable_title(SourceKind source, const fs::path& path, const std::string& error) {
  spdlog::warn("{}: {} path={} error={}", kLog,
               source == SourceKind::codex ? "could not read Codex title" : "could not read Claude Code title",
               path.string(), error);
}

// Messages Codex adds to the user's side of a session ahead of the first request: the
// environment, the instructions files, a shell command's echo, an interruption note.
bool codex_context_message(std::string_view text) {
  const std::string_view trimmed = common::trim_white_space(text);
  for (std::string_view prefix : {"<environment_context>", "<user_instructions>", "# AGENTS.md instructions",
                                  "<INSTRUCTIONS>", "<user_shell_command>", "<turn_aborted>"}) {
    if (trimmed.starts_with(prefix)) return true;
  }
  return false;
}

Result<EventTitle, DesktopError> codex_event_title(ChatReader& reader, const fs::path& path) {
  // Recent Codex releases write the request only as a user message, with no "user_message"
  // event: the first such message that is the user's own stands in when no event names one.
  std::optional<std::string> first_user_message;
  for (;;) {
    auto event = reader.next_event();
    if (!event.ok()) {
      if (const Error* io = event.error().io()) return Unexpected(DesktopError::local_file(path, *io));
      warn_unreadable_title(SourceKind::codex, path, event.error().message());
      return EventTitle{};
    }
    if (!*event) break;
    if (const auto* request = std::get_if<ChatEvent::UserRequest>(&(*event)->value)) {
      return EventTitle{title_from_user_request(request->text)};
    }
    if (const auto* message = std::get_if<ChatEvent::Message>(&(*event)->value);
        message && !first_user_message && message->message.role == "user" &&
        !common::is_blank(message->message.text) && !codex_context_message(message->message.text)) {
      first_user_message = message->message.text;
    }
  }
  if (!first_user_message) return EventTitle{};
  return EventTitle{title_from_user_request(*first_user_message)};
}

Result<EventTitle, DesktopError> claude_code_event_title(ChatReader& reader, const fs::path& path) {
  // Only the last title of each kind counts, so each is normalized once, at the end.
  std::optional<std::string> custom;
  std::optional<std::string> ai;
  std::optional<std::string> first_request;
  bool conversation = false;
  for (;;) {
    auto event = reader.next_event();
    if (!event.ok()) {
      if (const Error* io = event.error().io()) return Unexpected(DesktopError::local_file(path, *io));
      warn_unreadable_title(SourceKind::claude_code, path, event.error().message());
      return EventTitle{};
    }
    if (!*event) break;
    std::visit(
        [&](const auto& value) {
          using V = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<V, ChatEvent::Title>) {
            (value.ai_generated ? ai : custom) = value.text;
          } else if constexpr (std::is_same_v<V, ChatEvent::UserRequest>) {
            if (!first_request) first_request = value.text;
          } else if constexpr (std::is_same_v<V, ChatEvent::Conversation>) {
            conversation = true;
          }
        },
        (*event)->value);
  }
  if (!conversation) return EventTitle{std::nullopt, false};
  if (custom) custom = normalize_title(*custom);
  if (ai) ai = normalize_title(*ai);
  if (custom) return EventTitle{custom};
  if (ai) return EventTitle{ai};
  return EventTitle{first_request ? title_from_user_request(*first_request) : std::nullopt};
}

}  // namespace

// The part of an inspection that comes from the file's bytes alone.
struct InspectCache::Entry {
  FileIdentity identity;
  HeadScan head;
  // A Codex file's title is read from its events only when the session index has none.
  std::optional<EventTitle> events;
  std::uint64_t seen_in_run = 0;
};

struct InspectCache::State {
  mutable std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
  std::uint64_t runs = 0;
};

InspectCache::InspectCache() : state_(std::make_unique<State>()) {}
InspectCache::~InspectCache() = default;

std::size_t InspectCache::size() const {
  std::lock_guard guard(state_->mutex);
  return state_->entries.size();
}

// The cache's operations, for the discovery functions only.
struct InspectCacheAccess {
  static std::uint64_t start_run(InspectCache& cache) {
    std::lock_guard guard(cache.state_->mutex);
    return ++cache.state_->runs;
  }
  static std::optional<InspectCache::Entry> find(InspectCache& cache, const std::string& path,
                                                 const FileIdentity& identity) {
    std::lock_guard guard(cache.state_->mutex);
    auto it = cache.state_->entries.find(path);
    if (it == cache.state_->entries.end() || !(it->second.identity == identity)) return std::nullopt;
    it->second.seen_in_run = cache.state_->runs;
    return it->second;
  }
  static void store(InspectCache& cache, const std::string& path, InspectCache::Entry entry) {
    std::lock_guard guard(cache.state_->mutex);
    entry.seen_in_run = cache.state_->runs;
    cache.state_->entries.insert_or_assign(path, std::move(entry));
  }
  // Forgets the files under `roots` that no run since `run` began has seen.
  static void prune(InspectCache& cache, const std::vector<std::string>& roots, std::uint64_t run) {
    std::lock_guard guard(cache.state_->mutex);
    std::erase_if(cache.state_->entries, [&](const auto& item) {
      if (item.second.seen_in_run >= run) return false;
      return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        return item.first.size() > root.size() && item.first.starts_with(root) && item.first[root.size()] == '/';
      });
    });
  }
};

InspectCache& shared_inspect_cache() {
  static InspectCache cache;
  return cache;
}

Result<ChatReader, DesktopError> chat_reader(const fs::path& path, SourceKind source) {
  auto fd = open_file(path);
  if (!fd.ok()) return Unexpected(std::move(fd).error());
  return ChatReader(std::make_unique<DescriptorReader>(std::move(fd).value()), source);
}

Result<SessionIndex, DesktopError> read_session_index(const fs::path& home) {
  fs::path path = home / ".codex" / "session_index.jsonl";
  SessionIndex index;
  auto raw = open_regular_file(path.native());
  if (!raw) {
    if (raw.error() == std::errc::no_such_file_or_directory) return index;
    return Unexpected(DesktopError::local_file(path, raw.error()));
  }
  async::UniqueFd fd(*raw);
  LineFile lines(fd.get());
  std::string line;
  for (;;) {
    auto got = lines.next(line, UINT64_MAX);
    if (!got.ok()) return Unexpected(errno_failure(path, got.error()));
    if (*got != LineFile::Got::line) return index;
    auto value = json::read(line);
    if (!value.ok()) continue;
    const json::Value* id = value->find("id");
    const json::Value* name = value->find("thread_name");
    if (id && name && id->if_string() && name->if_string()) {
      index.insert_or_assign(*id->if_string(), *name->if_string());
    }
  }
}

Result<std::optional<LocalTrace>, DesktopError> inspect(const fs::path& path, SourceKind source,
                                                        const SessionIndex& index, InspectCache* cache) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Unexpected(errno_failure(path, errno));
  if (!S_ISREG(info.st_mode)) return Unexpected(DesktopError::local_file(path, not_regular_file()));
  FileIdentity identity = FileIdentity::of(info);

  std::optional<InspectCache::Entry> entry;
  if (cache) entry = InspectCacheAccess::find(*cache, path.string(), identity);
  bool fresh = !entry;
  async::UniqueFd fd;
  if (fresh) {
    auto opened = open_file(path);
    if (!opened.ok()) return Unexpected(std::move(opened).error());
    fd = std::move(opened).value();
    auto head = scan_head(fd.get(), path);
    if (!head.ok()) return Unexpected(std::move(head).error());
    entry = InspectCache::Entry{identity, std::move(head).value(), std::nullopt, 0};
  }
  const HeadScan& head = entry->head;

  std::string id_text = chat_id_text(path, source);
  auto chat_id = ChatId::from_str(id_text);
  if (!chat_id.ok()) {
    return Unexpected(DesktopError::local_file(path, Error("trace name is not a safe chat identifier")));
  }

  std::optional<std::string> title;
  if (source == SourceKind::codex) {
    const std::string* named = nullptr;
    if (head.session_id) {
      if (auto it = index.find(*head.session_id); it != index.end()) named = &it->second;
    }
    if (named == nullptr) {
      if (auto it = index.find(id_text); it != index.end()) named = &it->second;
    }
    if (named) title = *named;
  }
  if (!title && !entry->events) {
    // The events are read from the start again, on the descriptor already open when there is one.
    if (fd && ::lseek(fd.get(), 0, SEEK_SET) != 0) return Unexpected(errno_failure(path, errno));
    if (!fd) {
      auto opened = open_file(path);
      if (!opened.ok()) return Unexpected(std::move(opened).error());
      fd = std::move(opened).value();
    }
    ChatReader reader(std::make_unique<DescriptorReader>(std::move(fd)), source);
    auto events = source == SourceKind::codex ? codex_event_title(reader, path) : claude_code_event_title(reader, path);
    if (!events.ok()) return Unexpected(std::move(events).error());
    entry->events = std::move(events).value();
    fresh = true;
  }
  if (cache && fresh) InspectCacheAccess::store(*cache, path.string(), *entry);
  if (entry->events && !entry->events->chat) return std::optional<LocalTrace>();
  if (!title && entry->events) title = entry->events->title;

  LocalTrace trace;
  trace.source = source;
  trace.chat_id = std::move(chat_id).value();
  trace.path = path.string();
  // A working directory must be absolute to be stored; a relative one names no place.
  if (head.cwd && fs::path(*head.cwd).is_absolute()) trace.cwd = head.cwd;
  trace.title = capped_title(title ? std::move(*title) : std::string(source == SourceKind::codex ? "Codex chat"
                                                                                                 : "Claude Code chat"));
  if (head.parent_thread_id) {
    auto parent = ChatId::from_str(*head.parent_thread_id);
    if (!parent.ok()) {
      return Unexpected(DesktopError::local_file(path, Error("parent trace ID is not a safe chat identifier")));
    }
    trace.parent_chat_id = std::move(parent).value();
  }
  if (head.repository_url) {
    auto project = common_api::project_id_from_remote(*head.repository_url);
    if (!project.ok()) return Unexpected(DesktopError::invalid_project(std::string(project.error().message())));
    trace.project_id = std::move(project).value();
    trace.project_from_remote = true;
  }
  trace.agent_path = head.agent_path;
  trace.agent_nickname = head.agent_nickname;
  trace.modified = ModifiedAt{static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  trace.size = static_cast<std::uint64_t>(info.st_size);
  return std::optional<LocalTrace>(std::move(trace));
}

namespace {

// A folder or file that cannot be read is passed over with its error; the rest of the tree goes on.
void skip_unreadable(Discovery& out, SourceKind source, const fs::path& path, int error) {
  SkippedTrace skipped{source, std::nullopt, path.string(), errno_failure(path, error)};
  spdlog::warn("{}: skipped unreadable path={} error={}", kLog, skipped.path, skipped.error.display());
  out.skipped.push_back(std::move(skipped));
}

}  // namespace

namespace {

// One step of a walk, in listing order: a chat file to inspect, or a folder that could not be
// read (`error`).
struct WalkItem {
  fs::path path;
  SourceKind source = SourceKind::codex;
  int error = 0;
  std::optional<Result<std::optional<LocalTrace>, DesktopError>> inspected;
};

// Lists one directory tree in listing order, without reading any file.
void walk(const fs::path& dir, SourceKind source, std::vector<WalkItem>& items, std::stop_token stop) {
  DIR* raw = ::opendir(dir.c_str());
  if (raw == nullptr) {
    if (errno != ENOENT) items.push_back(WalkItem{dir, source, errno, std::nullopt});
    return;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> stream(raw, ::closedir);
  for (;;) {
    if (stop.stop_requested()) return;
    errno = 0;
    const dirent* item = ::readdir(stream.get());
    if (item == nullptr) {
      if (errno != 0) items.push_back(WalkItem{dir, source, errno, std::nullopt});
      return;
    }
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    fs::path path = dir / name;
    unsigned char type = item->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(stream.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        items.push_back(WalkItem{std::move(path), source, errno, std::nullopt});
        continue;
      }
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      walk(path, source, items, stop);
      continue;
    }
    if (type != DT_REG || path.extension() != ".jsonl") continue;
    items.push_back(WalkItem{std::move(path), source, 0, std::nullopt});
  }
}

// At most this many threads read chat files at once: a first discovery reads every chat (a
// Claude Code chat to its end, for its last title), which on one thread took seconds per
// thousand chats.
constexpr unsigned kInspectThreads = 8;

// Inspects the walk's files, several at a time; a stop leaves the files not started uninspected.
void inspect_all(std::vector<WalkItem>& items, const SessionIndex& index, InspectCache* cache,
                 std::stop_token stop) {
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].error == 0) files.push_back(i);
  }
  std::atomic<std::size_t> next{0};
  // What a helper throws (running out of memory, in practice) reaches the caller, as it did when
  // one thread read every file, instead of ending the process from the helper.
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    try {
      for (std::size_t k; !stop.stop_requested() && !failed && (k = next.fetch_add(1)) < files.size();) {
        WalkItem& item = items[files[k]];
        item.inspected = inspect(item.path, item.source, index, cache);
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()),
                                                    kInspectThreads, files.size()}));
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads started, and this one, do the work
    }
  }
  work();
  helpers.clear();  // joins them
  if (failure) std::rethrow_exception(failure);
}

// Reports the walk's outcomes in listing order, up to the first file a stop left uninspected.
void report_walk(std::vector<WalkItem>& items, Discovery& out) {
  for (WalkItem& item : items) {
    if (item.error != 0) {
      skip_unreadable(out, item.source, item.path, item.error);
      continue;
    }
    if (!item.inspected) return;
    if (item.inspected->ok()) {
      if (**item.inspected) out.traces.push_back(std::move(***item.inspected));
      continue;
    }
    SkippedTrace skipped{item.source, std::nullopt, item.path.string(), std::move(*item.inspected).error()};
    if (auto id = ChatId::from_str(chat_id_text(item.path, item.source)); id.ok()) skipped.chat_id = std::move(id).value();
    spdlog::warn("{}: skipped local trace path={} error={}", kLog, skipped.path, skipped.error.display());
    out.skipped.push_back(std::move(skipped));
  }
}

}  // namespace

Result<void, DesktopError> collect(const fs::path& dir, SourceKind source, const SessionIndex& index, Discovery& out,
                                   InspectCache* cache, std::stop_token stop) {
  std::vector<WalkItem> items;
  walk(dir, source, items, stop);
  inspect_all(items, index, cache, stop);
  report_walk(items, out);
  return {};
}

namespace {

// A second file claiming a chat already found is that chat's fault, not every chat's.
void skip_second_claims(Discovery& found) {
  std::unordered_set<std::string> seen;
  std::vector<LocalTrace> kept;
  kept.reserve(found.traces.size());
  for (LocalTrace& trace : found.traces) {
    if (seen.insert(catalog_key(trace.source, trace.chat_id.str())).second) {
      kept.push_back(std::move(trace));
      continue;
    }
    DesktopError error = second_claim(trace.source, trace.chat_id);
    spdlog::warn("{}: skipped local trace path={} error={}", kLog, trace.path, error.display());
    found.skipped.push_back(SkippedTrace{trace.source, trace.chat_id, trace.path, std::move(error)});
  }
  found.traces = std::move(kept);
}

Result<void, DesktopError> assign_project_ids(std::vector<LocalTrace>& traces) {
  // By working directory: its identity, or none when it could not be read.
  std::map<std::string, std::optional<common_api::ProjectId>, std::less<>> known;
  for (LocalTrace& trace : traces) {
    if (!trace.cwd || trace.project_id) continue;
    if (auto it = known.find(*trace.cwd); it != known.end()) {
      trace.project_id = it->second;
      continue;
    }
    struct stat info {};
    if (::stat(trace.cwd->c_str(), &info) != 0) {
      known.emplace(*trace.cwd, std::nullopt);
      continue;
    }
    auto text = project_id(*trace.cwd);
    if (!text.ok()) return Unexpected(std::move(text).error());
    auto id = common_api::ProjectId::from_str(*text);
    if (!id.ok()) return Unexpected(DesktopError::invalid_project(std::string(id.error().message())));
    known.emplace(*trace.cwd, *id);
    trace.project_id = std::move(id).value();
  }
  return {};
}

}  // namespace

Result<Discovery, DesktopError> discover_traces_in(const fs::path& home) {
  return discover_traces_in(home, &shared_inspect_cache());
}

Result<Discovery, DesktopError> discover_traces_in(const fs::path& home_given, InspectCache* cache,
                                                   std::stop_token stop) {
  spdlog::debug("{}: discovering local traces", kLog);
  std::error_code ec;
  fs::path home = fs::absolute(home_given, ec);
  if (ec) home = home_given;
  auto index = read_session_index(home);
  if (!index.ok()) return Unexpected(std::move(index).error());

  const std::pair<fs::path, SourceKind> roots[] = {
      {home / ".claude" / "projects", SourceKind::claude_code},
      {home / ".codex" / "sessions", SourceKind::codex},
      {home / ".codex" / "archived_sessions", SourceKind::codex},
  };
  std::uint64_t run = cache ? InspectCacheAccess::start_run(*cache) : 0;
  Discovery found;
  // Every root is listed first, so that the files of all of them are read together.
  std::vector<WalkItem> items;
  for (const auto& [root, source] : roots) walk(root, source, items, stop);
  inspect_all(items, *index, cache, stop);
  report_walk(items, found);
  // A stopped walk saw only part of the tree: pruning now would drop what it did not reach.
  if (stop.stop_requested()) return found;
  if (cache) {
    std::vector<std::string> prefixes;
    for (const auto& [root, source] : roots) prefixes.push_back(root.string());
    InspectCacheAccess::prune(*cache, prefixes, run);
  }
  skip_second_claims(found);
  if (auto assigned = assign_project_ids(found.traces); !assigned.ok()) return Unexpected(assigned.error());
  std::stable_sort(found.traces.begin(), found.traces.end(),
                   [](const LocalTrace& a, const LocalTrace& b) { return a.modified > b.modified; });
  std::size_t codex = static_cast<std::size_t>(std::count_if(
      found.traces.begin(), found.traces.end(), [](const LocalTrace& t) { return t.source == SourceKind::codex; }));
  spdlog::debug("{}: discovered local traces total={} claude_code={} codex={}", kLog, found.traces.size(),
                found.traces.size() - codex, codex);
  return found;
}

}  // namespace norvane::desktop
