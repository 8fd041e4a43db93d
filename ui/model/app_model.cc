#include "ui/model/app_model.h"

#include <array>
#include <chrono>

namespace norvane::ui {

namespace {

constexpr std::array<std::string_view, 7> kPageTexts{"overview", "chats",   "project", "settings",
                                                     "error",    "cleanup", "detail"};

double system_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool in(Activity a, std::initializer_list<Activity> set) {
  for (Activity b : set) {
    if (a == b) return true;
  }
  return false;
}

}  // namespace

std::string_view text_of(Page page) { return kPageTexts[static_cast<std::size_t>(page)]; }

std::optional<Page> page_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kPageTexts.size(); ++i) {
    if (kPageTexts[i] == text) return static_cast<Page>(i);
  }
  return std::nullopt;
}

AppModel::AppModel(Sink send, AppBuild build, SnapshotSource* source, QObject* parent)
    : QObject(parent),
      build_(std::move(build)),
      source_(source != nullptr ? source : new SnapshotSource(AppSnapshot::initial(), this)),
      send_(std::move(send)),
      clock_(system_seconds) {
  // First, so every view that follows the model sees the answer already noted.
  connect(source_, &SnapshotSource::snapshotChanged, this, &AppModel::note_snapshot);
  connect(source_, &SnapshotSource::snapshotChanged, this, &AppModel::snapshotChanged);
}

AppModel::CleanupSeen AppModel::cleanup_seen() const {
  return {state().activities.cleanup, state().cleanup, state().notifications};
}

void AppModel::note_snapshot() {
  if (unanswered_preview_ && *unanswered_preview_ != cleanup_seen()) unanswered_preview_.reset();
}

template <typename F>
void AppModel::change(F&& mutate) {
  ModelState before = state_;
  mutate(state_);
  const ModelState& after = state_;
  if (before.page != after.page) emit pageChanged();
  if (before.selected_id != after.selected_id || before.selected_project_id != after.selected_project_id ||
      before.selected_search_project_name != after.selected_search_project_name ||
      before.selected_worktree_path != after.selected_worktree_path ||
      before.selected_worktree_name != after.selected_worktree_name || before.detail_history != after.detail_history ||
      before.detail_origin != after.detail_origin) {
    emit selectionChanged();
  }
  if (before.query != after.query || before.project_query != after.project_query ||
      before.project_chat_query != after.project_chat_query || before.filter != after.filter ||
      before.root_search_cache != after.root_search_cache ||
      before.project_search_cache != after.project_search_cache ||
      before.worktree_search_cache != after.worktree_search_cache) {
    emit searchChanged();
  }
  if (before.confirmation != after.confirmation || before.cleanup_query != after.cleanup_query ||
      before.cleanup_scope != after.cleanup_scope) {
    emit cleanupChanged();
  }
}

void AppModel::set_page(Page page) {
  change([&](ModelState& s) { s.page = page; });
}

void AppModel::set_confirmation(bool confirmation) {
  change([&](ModelState& s) { s.confirmation = confirmation; });
}

void AppModel::request(const UiAction& action) {
  if (lifecycle() == Lifecycle::regular || action.is_lifecycle_safe()) send_(action);
}

void AppModel::send_chat_page(std::int64_t number, std::string query, ChatFilter filter,
                              std::optional<std::string> project_id, std::optional<std::string> worktree_path) {
  request(UiAction::chat_page(number, std::move(query), filter, std::move(project_id), std::move(worktree_path)));
}

// --- Derived values ---------------------------------------------------------------------------

bool AppModel::can_use_remote() const { return state().account().has_value() && lifecycle() == Lifecycle::regular; }

bool AppModel::can_start_scan() const { return can_use_remote() && state().activities.scan == Activity::idle; }

bool AppModel::can_start_cleanup() const {
  return can_use_remote() && state().upload_all() && state().activities.cleanup == Activity::idle;
}

bool AppModel::account_busy() const { return in(state().activity(), {Activity::signing_in, Activity::signing_out}); }

std::vector<ChatProjectGroup> AppModel::projects() const {
  std::vector<ChatProjectGroup> groups;
  groups.reserve(state().projects.size());
  for (const ChatProjectEntry& entry : state().projects) groups.push_back(make_group(entry));
  return groups;
}

std::optional<Chat> AppModel::selected() const {
  if (!state_.selected_id) return std::nullopt;
  const auto& selected_chat = state().selected_chat;
  if (selected_chat && selected_chat->id == *state_.selected_id) return *selected_chat;
  for (const Chat& chat : state().chats) {
    if (chat.id == *state_.selected_id) return chat;
  }
  return std::nullopt;
}

std::optional<ChatProjectGroup> AppModel::selected_project() const {
  if (!state_.selected_project_id) return std::nullopt;
  const std::string& id = *state_.selected_project_id;
  for (ChatProjectGroup& group : projects()) {
    if (group.id == id) return std::move(group);
    for (const ChatWorktree& worktree : group.worktrees) {
      if (worktree.id == id) return std::move(group);
    }
  }
  return std::nullopt;
}

std::vector<ChatSearchResult> AppModel::displayed_search_results() const {
  if (state().chat_page.loading) {
    if (state_.selected_worktree_path) return state_.worktree_search_cache;
    if (state_.selected_search_project_name) return state_.project_search_cache;
    if (!state_.root_search_cache.empty()) return state_.root_search_cache;
  }
  return state().search_results.value_or(std::vector<ChatSearchResult>{});
}

std::vector<AppStatus> AppModel::statuses() const {
  using namespace app_status;
  const AppSnapshot& s = state();
  const bool cloud = s.upload_all();
  std::vector<AppStatus> out;
  if (s.lifecycle == Lifecycle::quitting) out.emplace_back(Stopping{});
  if (s.account_status && s.account_status->active() && (cloud || s.account_status->diagnostic())) {
    out.emplace_back(Service{*s.account_status});
  }
  if (s.setup_status && s.setup_status->active()) out.emplace_back(Service{*s.setup_status});
  if (cloud && s.upload.active()) out.emplace_back(Service{s.upload});
  if (s.local.active()) out.emplace_back(Local{s.local});
  if (auto attention = agent_setup_attention()) out.emplace_back(AgentSetup{std::move(*attention)});
  const Activity activity = s.activity();
  if (cloud && activity == Activity::cleaning_up) {
    out.emplace_back(Cleanup{s.cleanup});
  } else if (activity != Activity::idle) {
    out.emplace_back(Busy{activity});
  }
  const auto* coverage = s.upload.coverage_counts();
  if (!s.catalog_loaded || s.chat_page.loading) {
    out.emplace_back(Busy{Activity::starting});
  } else if (s.catalog_total == 0) {
    out.emplace_back(NoChats{});
  } else if (!cloud) {
    out.emplace_back(LocalMode{});
  } else if ((coverage != nullptr && coverage->changing >= 1) || s.upload.kind() == StatusKind::sign_in_to_upload ||
             s.upload.kind() == StatusKind::signed_out) {
    out.emplace_back(Service{s.upload});
  } else {
    out.emplace_back(UpToDate{});
  }
  return out;
}

std::vector<McpHost> AppModel::agent_setup_hosts() const {
  std::vector<McpHost> hosts;
  for (McpHost host : kMcpHosts) {
    McpState state = this->state().connection_state(host);
    if (state != McpState::installed && state != McpState::host_unavailable) hosts.push_back(host);
  }
  return hosts;
}

std::optional<AgentSetupAttention> AppModel::agent_setup_attention() const {
  using Kind = AgentSetupAttention::Kind;
  std::vector<McpHost> hosts;
  std::vector<AgentConnectionState> states;
  for (McpHost host : agent_setup_hosts()) {
    McpState state = this->state().connection_state(host);
    if (state == McpState::missing || state == McpState::installed_for_another_server ||
        state == McpState::check_failed) {
      hosts.push_back(host);
      states.push_back(connection_state_of(state));
    }
  }
  if (hosts.empty()) return std::nullopt;
  for (AgentConnectionState state : states) {
    if (state != states.front()) return AgentSetupAttention{Kind::mixed, hosts};
  }
  switch (states.front()) {
    case AgentConnectionState::check_failed: return AgentSetupAttention{Kind::check_failed, hosts};
    case AgentConnectionState::repair: return AgentSetupAttention{Kind::repair, hosts};
    default: return AgentSetupAttention{Kind::missing, hosts};
  }
}

std::vector<SearchNotice> AppModel::search_notices() const {
  if (state().upload_all()) return state().search_notices;
  std::vector<SearchNotice> local;
  for (const SearchNotice& notice : state().search_notices) {
    if (notice.is_local_index()) local.push_back(notice);
  }
  return local;
}

std::optional<std::string> AppModel::diagnostic() const {
  const AppSnapshot& s = state();
  const bool cloud = s.upload_all();
  if (cloud) {
    if (auto error = s.cleanup.diagnostic()) return error;
  }
  if (s.account_status) {
    if (auto error = s.account_status->diagnostic()) return error;
  }
  if (s.setup_status) {
    if (auto error = s.setup_status->diagnostic()) return error;
  }
  if (cloud) {
    if (auto error = s.upload.diagnostic()) return error;
  }
  return s.local.diagnostic();
}

std::string AppModel::account_title() const {
  Activity activity = state().activity();
  if (activity == Activity::signing_out) return "Signing out\u2026";
  if (activity == Activity::signing_in) return "Signing in\u2026";
  if (!state().upload_all()) return "Local privacy";
  return state().account().value_or("");
}

std::string AppModel::account_detail() const {
  Activity activity = state().activity();
  if (activity == Activity::signing_out) return "Ending this account session";
  if (activity == Activity::signing_in) return "Complete sign-in in your browser";
  return state().upload_all() ? "Account settings" : "Settings";
}

std::string AppModel::account_action_title() const {
  Activity activity = state().activity();
  if (activity == Activity::signing_out) return "Signing out\u2026";
  if (activity == Activity::signing_in) return "Signing in\u2026";
  return state().account() ? "Sign out\u2026" : "Sign in\u2026";
}

std::optional<ToastMessage> AppModel::toast_at(double now) const { return ui::toast_at(state().notifications, now); }

// --- Account, service, preference and agent operations -----------------------------------------

void AppModel::login() {
  if (lifecycle() == Lifecycle::regular && !account_busy()) request(UiAction::plain(UiAction::Command::login));
}

void AppModel::reopen_login() {
  if (lifecycle() == Lifecycle::regular && state().activity() == Activity::signing_in) {
    request(UiAction::plain(UiAction::Command::reopen_login));
  }
}

void AppModel::logout() {
  if (can_use_remote() && !account_busy()) request(UiAction::plain(UiAction::Command::logout));
}

void AppModel::scan() {
  if (can_start_scan()) request(UiAction::plain(UiAction::Command::scan));
}

void AppModel::restart_search_service() {
  if (state().local.kind() == StatusKind::search_service_stopped) {
    request(UiAction::plain(UiAction::Command::restart_search_service));
  }
}

void AppModel::perform(const StatusAction& action) {
  switch (action.kind) {
    case StatusAction::Kind::open_settings: set_page(Page::settings); break;
    case StatusAction::Kind::sign_in: login(); break;
    case StatusAction::Kind::retry_scan: scan(); break;
    case StatusAction::Kind::retry_sign_out: logout(); break;
    case StatusAction::Kind::restart_search_service: restart_search_service(); break;
    case StatusAction::Kind::view_error: set_page(Page::error); break;
  }
}

void AppModel::show_error(const StatusLine& line) {
  if (line.diagnostic()) set_page(Page::error);
}

void AppModel::set_upload_all(bool enabled) {
  if (can_use_remote() && state().preferences_pending == 0) request(UiAction::upload_all(enabled));
}

void AppModel::set_turbo_indexing(bool enabled) {
  StatusKind kind = state().local.kind();
  if (kind == StatusKind::local_indexing || kind == StatusKind::local_indexing_failed) {
    request(UiAction::set_turbo_indexing(enabled));
  }
}

void AppModel::install_mcp(McpHost host) {
  if (lifecycle() == Lifecycle::regular && !state().mcp_setup.is_installing(host)) request(UiAction::install_mcp(host));
}

void AppModel::check_for_updates() { request(UiAction::plain(UiAction::Command::check_for_updates)); }

void AppModel::show_toast(const NotificationKind& kind) { request(UiAction::publish_notification(kind)); }

void AppModel::quit() {
  if (stopping()) return;
  set_page(Page::overview);
  send_(UiAction::plain(UiAction::Command::quit));
}

// --- Navigation ---------------------------------------------------------------------------------

void AppModel::show(const Chat& chat, Page from) {
  change([&](ModelState& s) {
    s.detail_history.clear();
    s.selected_id = chat.id;
    s.detail_origin = from;
    s.page = Page::detail;
  });
  request(UiAction::open_chat(chat.id));
}

void AppModel::show_related(const Chat& chat) {
  change([&](ModelState& s) {
    if (s.selected_id) s.detail_history.push_back(*s.selected_id);
    s.selected_id = chat.id;
    s.page = Page::detail;
  });
  request(UiAction::open_chat(chat.id));
}

void AppModel::set_related_page(std::int64_t number) { request(UiAction::related_page(number)); }

void AppModel::show_project(const std::string& id) {
  change([&](ModelState& s) {
    s.selected_search_project_name.reset();
    s.selected_worktree_path.reset();
    s.selected_worktree_name.reset();
    s.selected_project_id = id;
    s.project_chat_query.clear();
    s.page = Page::project;
  });
  send_chat_page(0, state_.project_chat_query, state_.filter, id, std::nullopt);
}

void AppModel::show_search_project(const std::string& id, const std::string& name,
                                   const std::vector<ChatSearchResult>& known_results) {
  // The narrowed page searches what the narrowed list searched: on a project's page its own
  // query, not the chats page's, or the page would count one search and list another.
  const std::string query = state_.page == Page::project ? state_.project_chat_query : state_.query;
  change([&](ModelState& s) {
    s.root_search_cache = state().search_results.value_or(known_results);
    s.project_search_cache = known_results;
    s.selected_project_id = id;
    s.selected_search_project_name = name;
    s.selected_worktree_path.reset();
    s.selected_worktree_name.reset();
    s.project_chat_query = query;
    s.page = Page::project;
  });
  send_chat_page(0, query, state_.filter, id, std::nullopt);
}

void AppModel::show_search_worktree(const std::string& path, const std::string& name,
                                    const std::vector<ChatSearchResult>& known_results) {
  std::vector<ChatSearchResult> displayed = displayed_search_results();
  change([&](ModelState& s) {
    s.project_search_cache = std::move(displayed);
    s.worktree_search_cache = known_results;
    s.selected_worktree_path = path;
    s.selected_worktree_name = name;
  });
  send_chat_page(0, state_.project_chat_query, state_.filter, state_.selected_project_id, path);
}

void AppModel::go_back() {
  switch (state_.page) {
    case Page::project:
      if (state_.selected_worktree_path) {
        change([](ModelState& s) {
          s.selected_worktree_path.reset();
          s.selected_worktree_name.reset();
          s.worktree_search_cache.clear();
        });
        send_chat_page(0, state_.project_chat_query, state_.filter, state_.selected_project_id, std::nullopt);
      } else {
        change([](ModelState& s) {
          s.selected_project_id.reset();
          s.selected_search_project_name.reset();
          s.project_chat_query.clear();
          s.page = Page::chats;
        });
        send_chat_page(0, state_.query, state_.filter, std::nullopt, std::nullopt);
      }
      return;
    case Page::detail:
      if (!state_.detail_history.empty()) {
        std::string id = state_.detail_history.back();
        change([&](ModelState& s) {
          s.detail_history.pop_back();
          s.selected_id = id;
        });
        request(UiAction::open_chat(id));
      } else {
        set_page(state_.detail_origin);
      }
      return;
    default:
      set_confirmation(false);
      reset_recent_page();
      set_page(Page::overview);
      return;
  }
}

void AppModel::reset_recent_page() {
  change([](ModelState& s) {
    s.selected_project_id.reset();
    s.selected_search_project_name.reset();
    s.selected_worktree_path.reset();
    s.selected_worktree_name.reset();
    s.root_search_cache.clear();
    s.project_search_cache.clear();
    s.worktree_search_cache.clear();
    s.query.clear();
    s.filter = ChatFilter::all;
  });
  send_chat_page(0, "", ChatFilter::all, std::nullopt, std::nullopt);
}

void AppModel::set_chat_page(std::int64_t number) {
  const std::string& query = state_.selected_project_id ? state_.project_chat_query : state_.query;
  send_chat_page(number, query, state_.filter, state_.selected_project_id, state_.selected_worktree_path);
}

void AppModel::set_project_page(std::int64_t number) { request(UiAction::project_page(number, state_.project_query)); }

void AppModel::set_cleanup_page(std::int64_t number) { request(UiAction::cleanup_page(number, state_.cleanup_query)); }

void AppModel::update_chat_search(const std::string& text) {
  change([&](ModelState& s) {
    if (!s.selected_search_project_name) s.root_search_cache.clear();
    s.query = text;
  });
  send_chat_page(0, text, state_.filter, state_.selected_project_id, state_.selected_worktree_path);
}

void AppModel::update_project_search(const std::string& text) {
  if (!state_.selected_project_id) {
    change([&](ModelState& s) { s.project_query = text; });
    request(UiAction::project_page(0, text));
    return;
  }
  change([&](ModelState& s) { s.project_chat_query = text; });
  send_chat_page(0, text, state_.filter, state_.selected_project_id, state_.selected_worktree_path);
}

void AppModel::update_cleanup_search(const std::string& text) {
  change([&](ModelState& s) { s.cleanup_query = text; });
  request(UiAction::cleanup_page(0, text));
}

void AppModel::update_chat_filter(ChatFilter filter) {
  change([&](ModelState& s) {
    s.root_search_cache.clear();
    s.filter = filter;
  });
  send_chat_page(0, state_.query, filter, std::nullopt, std::nullopt);
}

void AppModel::open_cleanup() {
  if (!can_use_remote()) return;
  if (state().activities.cleanup != Activity::idle) {
    set_page(Page::cleanup);
    return;
  }
  preview_cleanup();
}

void AppModel::preview_cleanup(std::optional<CleanupScope> scope) {
  if (!can_start_cleanup()) return;
  // The preview asked for without a new scope is the one already on its way.
  const bool ask = scope.has_value() || !unanswered_preview_;
  const CleanupScope asked = scope.value_or(state_.cleanup_scope);
  // Asked before the page switch, which may show the cleanup page at once; the page, idle on
  // screen, asks without a scope and so finds this preview on its way.
  if (ask) {
    unanswered_preview_ = cleanup_seen();
    request(UiAction::cleanup_preview(asked));
  }
  change([&](ModelState& s) {
    s.cleanup_scope = asked;
    s.page = Page::cleanup;
    s.confirmation = false;
    s.cleanup_query.clear();
  });
}

void AppModel::set_cleanup_scope(CleanupScope scope) { preview_cleanup(scope); }

void AppModel::confirm_cleanup() {
  if (!can_start_cleanup() || state().cleanup.files() <= 0) return;
  set_confirmation(false);
  request(UiAction::plain(UiAction::Command::cleanup));
}

}  // namespace norvane::ui
