#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/app_status.h"
#include "ui/model/snapshot_source.h"
#include "ui/records/snapshot.h"
#include "ui/records/ui_action.h"

// The one object every view reads and calls: the current snapshot, the interface's own
// navigation state, and the sink through which each operation sends at most one action. It never
// answers a command itself; results arrive in later snapshots.
namespace norvane::ui {

enum class Page : std::uint8_t { overview, chats, project, settings, error, cleanup, detail };
std::string_view text_of(Page page);
std::optional<Page> page_from_text(std::string_view text);

struct AppBuild {
  std::string version;
  std::string commit;
};

// The model's own state, all of it; a new snapshot changes none of it.
struct ModelState {
  Page page = Page::overview;
  std::optional<std::string> selected_id;
  std::optional<std::string> selected_project_id;
  std::optional<std::string> selected_search_project_name;
  std::optional<std::string> selected_worktree_path;
  std::optional<std::string> selected_worktree_name;
  std::string project_query;
  std::string project_chat_query;
  std::string query;
  ChatFilter filter = ChatFilter::all;
  bool large_text = false;
  bool confirmation = false;
  std::string cleanup_query;
  CleanupScope cleanup_scope = CleanupScope::thirty_days;
  std::int64_t reset_id = 0;
  std::vector<ChatSearchResult> root_search_cache;
  std::vector<ChatSearchResult> project_search_cache;
  std::vector<ChatSearchResult> worktree_search_cache;
  Page detail_origin = Page::chats;
  std::vector<std::string> detail_history;
  friend bool operator==(const ModelState&, const ModelState&) = default;
};

class AppModel : public QObject {
  Q_OBJECT

 public:
  using Sink = std::function<void(const UiAction&)>;
  // Seconds since 1970 UTC, for the toast.
  using Clock = std::function<double()>;

  // Without a source the model makes its own, holding the initial snapshot.
  AppModel(Sink send, AppBuild build, SnapshotSource* source = nullptr, QObject* parent = nullptr);

  // The service connection installs its writer once, right after construction.
  void set_sink(Sink send) { send_ = std::move(send); }
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  const AppBuild& build() const { return build_; }
  SnapshotSource& source() const { return *source_; }
  const ModelState& fields() const { return state_; }
  const AppSnapshot& state() const { return source_->snapshot(); }

  // Set directly by the views.
  void set_page(Page page);
  void set_confirmation(bool confirmation);

  // --- Values read by the views -------------------------------------------------------------
  Lifecycle lifecycle() const { return state().lifecycle; }
  bool stopping() const { return lifecycle() == Lifecycle::quitting; }
  bool can_use_remote() const;
  bool can_start_scan() const;
  bool can_start_cleanup() const;

  const std::vector<Chat>& matches() const { return state().chats; }
  const std::vector<Chat>& project_matches() const { return state().chats; }
  std::vector<ChatProjectGroup> projects() const;
  std::optional<Chat> selected() const;
  std::optional<ChatProjectGroup> selected_project() const;
  std::vector<ChatSearchResult> displayed_search_results() const;

  std::vector<AppStatus> statuses() const;
  std::vector<McpHost> agent_setup_hosts() const;
  std::optional<AgentSetupAttention> agent_setup_attention() const;
  std::vector<SearchNotice> search_notices() const;
  std::optional<std::string> diagnostic() const;
  std::string account_title() const;
  std::string account_detail() const;
  std::string account_action_title() const;
  double panel_height() const { return state_.page == Page::overview ? 520 : 660; }
  std::optional<ToastMessage> toast_at(double now) const;
  std::optional<ToastMessage> toast() const { return toast_at(clock_()); }

  // --- Account, service, preference and agent operations ---------------------------------------
  void login();
  void reopen_login();
  void logout();
  void scan();
  void restart_search_service();
  void perform(const StatusAction& action);
  void show_error(const StatusLine& line);
  void set_upload_all(bool enabled);
  void set_turbo_indexing(bool enabled);
  void install_mcp(McpHost host);
  void check_for_updates();
  void show_toast(const NotificationKind& kind);
  void quit();

  // --- Navigation, search scopes, paging and cleanup ------------------------------------------
  void show(const Chat& chat, Page from = Page::chats);
  void show_related(const Chat& chat);
  void set_related_page(std::int64_t number);
  void show_project(const std::string& id);
  void show_search_project(const std::string& id, const std::string& name,
                           const std::vector<ChatSearchResult>& known_results);
  void show_search_worktree(const std::string& path, const std::string& name,
                            const std::vector<ChatSearchResult>& known_results);
  void go_back();
  void reset_recent_page();
  void set_chat_page(std::int64_t number);
  void set_project_page(std::int64_t number);
  void set_cleanup_page(std::int64_t number);
  void update_chat_search(const std::string& text);
  void update_project_search(const std::string& text);
  void update_cleanup_search(const std::string& text);
  void update_chat_filter(ChatFilter filter);
  void open_cleanup();
  void preview_cleanup(std::optional<CleanupScope> scope = std::nullopt);
  void set_cleanup_scope(CleanupScope scope);
  void confirm_cleanup();

 signals:
  void snapshotChanged();
  void pageChanged();
  void selectionChanged();
  void searchChanged();
  void cleanupChanged();

 private:
  // Every operation but quit sends through here: before "regular" only quit passes, and
  // everything else is dropped without a trace.
  void request(const UiAction& action);
  void send_chat_page(std::int64_t number, std::string query, ChatFilter filter,
                      std::optional<std::string> project_id, std::optional<std::string> worktree_path);
  // Runs one operation's local changes and announces the field groups that changed.
  template <typename F>
  void change(F&& mutate);
  bool account_busy() const;
  // Forgets an unanswered preview once `state()` shows the service's answer.
  void note_snapshot();

  AppBuild build_;
  SnapshotSource* source_;
  Sink send_;
  Clock clock_;
  ModelState state_;
  // What the service had said of cleanup when a preview was asked for, until it answers: it
  // admits the preview (the cleanup state and activity change) or refuses it (a notification
  // comes). The cleanup page, coming on screen idle after the opening asked, would otherwise ask
  // again and be refused as a cleanup already running.
  struct CleanupSeen {
    Activity activity;
    CleanupState cleanup;
    std::vector<AppNotification> notifications;
    friend bool operator==(const CleanupSeen&, const CleanupSeen&) = default;
  };
  CleanupSeen cleanup_seen() const;
  std::optional<CleanupSeen> unanswered_preview_;
};

}  // namespace norvane::ui
