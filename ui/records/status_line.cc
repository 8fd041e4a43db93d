/*
 * Builds status lines and derives from them what the interface shows: phase, title, detail, metric
 * rows, progress, diagnostic text and the action button. A StatusLine is a variant whose
 * alternative for a kind is made by StatusLine::of from that kind's index. Each factory starts
 * from that alternative's default data and then fills only the members the alternative actually
 * has; requires-expressions decide this at compile time, and every other value passed in is
 * dropped. Fixed texts come from kTexts, indexed by kind. title() and detail() compute their text
 * from counts or the host for a few kinds.
 */
#include "ui/records/status_line.h"

#include <array>
#include <utility>

#include "common/saturating.h"
#include "ui/records/formatting.h"
#include "ui/records/reader.h"

namespace norvane::ui {

namespace {

using K = StatusKind;

// Visits the line as its StatusVariant base, so the lambda receives the concrete per-kind data
// type.
template <typename F>
auto with_data(const StatusLine& line, F&& f) {
  return std::visit(std::forward<F>(f), static_cast<const StatusVariant&>(line));
}

// in_place_index needs a compile-time index, so one function pointer per alternative is built
// here. of() can then choose an alternative from a runtime kind with a single array lookup. The
// unary + turns each captureless lambda into a plain function pointer.
template <std::size_t... I>
constexpr auto make_builders(std::index_sequence<I...>) {
  return std::array<StatusLine (*)(), sizeof...(I)>{+[]() { return StatusLine(std::in_place_index<I>); }...};
}
// Has kStatusKindCount entries. A kind passed to of() must have an index below that count.
constexpr auto kBuilders = make_builders(std::make_index_sequence<kStatusKindCount>{});

// Joins two formatted counts with " of ", as in format_count(3) + " of " + format_count(10).
std::string of_count(std::int64_t x, std::int64_t y) { return format_count(x) + " of " + format_count(y); }

struct Texts {
  Phase phase;
  const char* title;
  const char* detail;
};

// Phase, title and detail of each kind; the kinds whose texts depend on their counts or host
// are finished in `title()` and `detail()`.
constexpr std::array<Texts, kStatusKindCount> kTexts{{
    {Phase::idle, "Local history is ready", "Local history is ready on this computer."},
    {Phase::working, "Finding chats\u2026", "Looking for Codex and Claude Code conversations."},
    {Phase::working, "Checking indexed chats\u2026", "Local indexing does not upload chats."},
    {Phase::working, "Indexing chats", "Local indexing does not upload chats."},
    {Phase::working, "Indexing chats", "Local indexing does not upload chats."},
    {Phase::idle, "Local history is ready", "Local indexing does not upload chats."},
    {Phase::warning, "Local indexing failed", "Local indexing does not upload chats."},
    {Phase::unavailable, "Norvane could not start", "The local service could not start."},
    {Phase::unavailable, "Search service stopped", "Restart it to search your local history."},
    {Phase::working, "Starting search service\u2026", "Local search will resume when it\u2019s ready."},
    {Phase::working, "Checking backups\u2026", "Verifying existing online copies."},
    {Phase::working, "Backing up chats", nullptr},
    {Phase::idle, "No local chats to upload", "No local chat files are available for upload."},
    {Phase::idle, "Local history is ready", "Chats stay on this computer."},
    {Phase::warning, "Local history is ready", "Sign in from the account row to back up chats online."},
    {Phase::working, "Signing out\u2026", "Ending this account session."},
    {Phase::warning, "Local history is ready", "Sign in from the account row to back up chats online."},
    {Phase::warning, "Could not sign out", "Review the error before signing in again."},
    {Phase::warning, "Sign in to resume backups", "Your local history remains available."},
    {Phase::idle, nullptr, nullptr},
    {Phase::warning, "Online backup failed", "Your local history is safe."},
    {Phase::working, "Updating chat history\u2026", "Checking local changes and eligible online copies."},
    {Phase::working, "Checking saved copies\u2026", "Verifying online copies before calculating removable files."},
    {Phase::idle, "Upload check complete", "The latest check of online copies is complete."},
    {Phase::warning, "MCP setup unavailable", "MCP setup is unavailable in this app mode."},
    {Phase::working, nullptr, "Updating the agent\u2019s local connection."},
    {Phase::idle, "Agent setup updated", "The agent can use Norvane after it restarts."},
    {Phase::warning, nullptr, "Open Settings to repair the MCP setup."},
    {Phase::warning, "Norvane error", "View error details."},
    {Phase::warning, "Cleanup failed", "No files were removed."},
    {Phase::working, "Stopping Norvane\u2026", "Waiting for local services to stop."},
}};

// Indexes by the kind's numeric value, so the rows of kTexts must follow StatusKind's enumerator
// order.
const Texts& texts(StatusKind kind) { return kTexts[static_cast<std::size_t>(kind)]; }

}  // namespace

// Uses the tag list of StatusLine's tagged codec table, which holds the same text the reader
// matches when it reads a line.
std::string_view text_of(StatusKind kind) { return codec::schema_of<StatusLine>.tags[static_cast<std::size_t>(kind)]; }

StatusLine StatusLine::of(StatusKind kind) { return kBuilders[static_cast<std::size_t>(kind)](); }

// The error is stored only when the kind's data has an error member. For any other kind it is
// dropped.
StatusLine StatusLine::failure(StatusKind kind, std::string error) {
  StatusLine line = of(kind);
  std::visit(
      [&](auto& data) {
        if constexpr (requires { data.error; }) data.error = std::move(error);
      },
      static_cast<StatusVariant&>(line));
  return line;
}

// Starts from failure(), so a kind whose data has both members gets the error and the metrics. The
// metrics are assigned only where the member accepts an IndexMetrics.
StatusLine StatusLine::indexing(StatusKind kind, IndexMetrics metrics, std::string error) {
  StatusLine line = failure(kind, std::move(error));
  std::visit(
      [&](auto& data) {
        if constexpr (requires { data.metrics = metrics; }) data.metrics = metrics;
      },
      static_cast<StatusVariant&>(line));
  return line;
}

StatusLine StatusLine::upload(StatusKind kind, UploadMetrics metrics) { return of(kind).with_upload(metrics); }

// Builds the coverage alternative directly, with the counts in the order backed_up, eligible,
// total, changing.
StatusLine StatusLine::coverage(std::int64_t backed_up, std::int64_t eligible, std::int64_t total, std::int64_t changing) {
  return StatusLine(std::in_place_index<static_cast<std::size_t>(K::backup_coverage)>,
                    status_data::Coverage{backed_up, eligible, total, changing});
}

// Like indexing(): the error and the host are each set only where the data has that member.
StatusLine StatusLine::host(StatusKind kind, McpHost host, std::string error) {
  StatusLine line = failure(kind, std::move(error));
  std::visit(
      [&](auto& data) {
        if constexpr (requires { data.host; }) data.host = host;
      },
      static_cast<StatusVariant&>(line));
  return line;
}

// Works on a copy. Only data of exact type status_data::Upload takes the metrics; any other
// alternative comes back unchanged.
StatusLine StatusLine::with_upload(UploadMetrics metrics) const {
  StatusLine line = *this;
  std::visit(
      [&](auto& data) {
        if constexpr (std::is_same_v<std::decay_t<decltype(data)>, status_data::Upload>) data.metrics = metrics;
      },
      static_cast<StatusVariant&>(line));
  return line;
}

// Points into this line's data, so it stays valid only while the line lives and is not changed.
// Returns nullptr for kinds without an error member.
const std::string* StatusLine::error_text() const {
  return with_data(*this, [](const auto& data) -> const std::string* {
    if constexpr (requires { data.error; }) return &data.error;
    return nullptr;
  });
}

// Chosen by whether the data's metrics member converts to IndexMetrics. It is nullptr for kinds
// whose data has no such member.
const IndexMetrics* StatusLine::index_metrics() const {
  return with_data(*this, [](const auto& data) -> const IndexMetrics* {
    if constexpr (requires { { data.metrics } -> std::convertible_to<const IndexMetrics&>; }) return &data.metrics;
    return nullptr;
  });
}

const UploadMetrics* StatusLine::upload_metrics() const {
  return with_data(*this, [](const auto& data) -> const UploadMetrics* {
    if constexpr (requires { { data.metrics } -> std::convertible_to<const UploadMetrics&>; }) return &data.metrics;
    return nullptr;
  });
}

// nullptr unless the line currently holds Coverage data.
const status_data::Coverage* StatusLine::coverage_counts() const {
  return std::get_if<status_data::Coverage>(&static_cast<const StatusVariant&>(*this));
}

std::optional<McpHost> StatusLine::agent() const {
  return with_data(*this, [](const auto& data) -> std::optional<McpHost> {
    if constexpr (requires { data.host; }) return data.host;
    return std::nullopt;
  });
}

Phase StatusLine::phase() const { return texts(kind()).phase; }

std::string StatusLine::title() const {
  switch (kind()) {
    // Dereferences coverage_counts(), which relies on this kind's alternative being Coverage.
    // Active chats come first. Counts 5 backed up of 8 eligible of 10 total give "Backup
    // incomplete"; 8 of 8 of 10 give "Selected chats backed up"; 10 of 10 of 10 give "All chats
    // backed up".
    case K::backup_coverage: {
      const auto& c = *coverage_counts();
      if (c.changing >= 1) return "Waiting for active chats";
      if (c.backed_up < c.eligible) return "Backup incomplete";
      if (c.eligible != c.total) return "Selected chats backed up";
      return "All chats backed up";
    }
    // Both host cases dereference agent(), so they rely on their data carrying a host.
    case K::connecting_agent: return "Connecting Norvane to " + std::string(display_name(*agent())) + "\u2026";
    case K::agent_setup_failed: return std::string(display_name(*agent())) + " MCP setup failed";
    default: return texts(kind()).title;
  }
}

std::string StatusLine::detail() const {
  switch (kind()) {
    case K::upload_progress:
      // Dereferences upload_metrics(), relying on the upload_progress data carrying UploadMetrics.
      return upload_metrics()->changing > 0 ? "Active chats will be checked again when they stop changing."
                                            : "Creating and verifying online copies.";
    case K::backup_coverage: {
      const auto& c = *coverage_counts();
      if (c.changing > 0) return "Active chats wait until their files stop changing.";
      // An incomplete backup must not read as a complete one.
      if (c.backed_up < c.eligible) return "Some chats are not backed up yet.";
      // With nothing changing and 8 of 8 eligible backed up out of 10 total, this check fails and
      // the selected-chats text follows.
      if (c.eligible == c.total) return "Every local chat has a verified online copy.";
      return "Online copies verified for selected chats.";
    }
    default: return texts(kind()).detail;
  }
}

// The first kind of metrics the data carries picks the rows: index metrics, then upload metrics,
// then coverage counts. Kinds with none of these return no rows. The third value of a row is true
// only on the Errors row.
std::vector<StatusMetric> StatusLine::metrics() const {
  std::vector<StatusMetric> rows;
  if (const IndexMetrics* m = index_metrics()) {
    if (m->progress) rows.push_back({"Progress", of_count(m->progress->completed, m->progress->total), false});
    rows.push_back({"Chats indexed", format_count(m->checked), false});
    rows.push_back({"New messages", format_count(m->new_messages), false});
    rows.push_back({"Changing", format_count(m->changing), false});
    rows.push_back({"Errors", format_count(m->errors), true});
  } else if (const UploadMetrics* m = upload_metrics()) {
    // uploaded 3 and unchanged 5 with 10 eligible give of_count(8, 10). Saturating addition keeps
    // very large counts from overflowing.
    rows.push_back({"Chats protected", of_count(saturating_add(m->uploaded, m->unchanged), m->eligible), false});
    if (m->changing > 0) rows.push_back({"Active chats waiting", format_count(m->changing), false});
  } else if (const auto* c = coverage_counts()) {
    rows.push_back({"Backed up", format_count(c->backed_up), false});
    // With 8 eligible and 5 backed up this row shows 3. The subtraction saturates, so extreme
    // counts do not overflow.
    rows.push_back({"Not yet backed up", format_count(saturating_sub(c->eligible, c->backed_up)), false});
    rows.push_back({"Not selected", format_count(saturating_sub(c->total, c->eligible)), false});
    rows.push_back({"Changing", format_count(c->changing), false});
  }
  return rows;
}

// Indexing kinds return their reported progress unchanged. Upload kinds derive it from their
// counts: uploaded 2 and unchanged 1 with 4 eligible give {3, 4}. When eligible is below 1 there
// is no progress.
std::optional<ProgressCount> StatusLine::progress() const {
  switch (kind()) {
    case K::checking_indexed_chats:
    case K::local_indexing:
    case K::local_indexing_failed: return index_metrics()->progress;
    case K::checking_backups:
    case K::upload_progress: {
      const UploadMetrics& m = *upload_metrics();
      if (m.eligible < 1) return std::nullopt;
      return ProgressCount{saturating_add(m.uploaded, m.unchanged), m.eligible};
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> StatusLine::diagnostic() const {
  // An empty error string still yields a value; only kinds without an error member give nullopt.
  if (const std::string* error = error_text()) return *error;
  return std::nullopt;
}

std::optional<StatusAction> StatusLine::required_action() const {
  using A = StatusAction::Kind;
  switch (kind()) {
    case K::local_indexing_failed:
    case K::local_index_failed:
    case K::local_unavailable:
    case K::agent_setup_unavailable:
    case K::app_error:
    case K::cleanup_failed: return StatusAction::of(A::view_error);
    case K::search_service_stopped: return StatusAction::of(A::restart_search_service);
    case K::sign_out_failed: return StatusAction::of(A::retry_sign_out);
    case K::session_expired: return StatusAction::of(A::sign_in);
    case K::upload_failed: return StatusAction::of(A::retry_scan);
    // Carries the failing host into the settings action through agent(), which this kind's data
    // must supply.
    case K::agent_setup_failed: return StatusAction::open_settings(AgentSetupAttention::failed(*agent()));
    default: return std::nullopt;
  }
}

std::string_view StatusAction::button_title() const {
  switch (kind) {
    case Kind::open_settings: return "Open Settings";
    case Kind::sign_in: return "Sign In";
    case Kind::retry_scan:
    case Kind::retry_sign_out: return "Try Again";
    case Kind::restart_search_service: return "Restart";
    case Kind::view_error: return "View Details";
  }
  // Reached only for a kind outside the listed enumerators.
  return "";
}

std::string AgentSetupAttention::title() const { return "Connect Codex and Claude Code"; }

// The hosts' display names are joined with " and ", so two hosts A and B give "Open Settings to
// check A and B.".
std::string AgentSetupAttention::detail() const {
  std::string out = "Open Settings to check ";
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (i > 0) out += " and ";
    out += display_name(hosts[i]);
  }
  out += ".";
  return out;
}

}  // namespace norvane::ui
