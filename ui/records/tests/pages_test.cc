/*
 * Checks the paging, worktree, project-group and page-state records against fixed inputs. Each
 * paging case feeds Paging::of a page index, an item count and a page size, then compares the
 * label and the two neighbour buttons. The other tests decode JSON through read_record and inspect
 * what make_group, short_id and label derive from it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ui/records/pages.h"
#include "ui/records/reader.h"
#include "ui/records/tests/snapshot_fixture.h"

namespace norvane::ui {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// One paging input with its expected result. The page is zero-based while the label counts from 1,
// and a disabled button's page value is still compared.
struct PagingCase {
  std::int64_t page, items, size;
  const char* label;
  bool previous_enabled;
  std::int64_t previous_page;
  bool next_enabled;
  std::int64_t next_page;
};

TEST(Paging, Rules) {
  for (const PagingCase& c : {
           // Worked examples: 45 items at 20 per page is ceil(45/20) = 3 pages. Page 999 of 24,680
           // items gives 1,234 pages, with neighbours 998 and 1000. A negative page shows as page
           // 1, and zero or negative items still give one page. kMax items at 20 per page is
           // 461,168,601,842,738,791 pages.
           PagingCase{0, 0, 20, "Page 1 of 1", false, 0, false, 0},
           PagingCase{0, 45, 20, "Page 1 of 3", false, 0, true, 1},
           PagingCase{2, 45, 20, "Page 3 of 3", true, 1, false, 2},
           PagingCase{5, 45, 20, "Page 6 of 6", true, 4, false, 2},
           PagingCase{0, 40, 20, "Page 1 of 2", false, 0, true, 1},
           PagingCase{999, 24680, 20, "Page 1000 of 1,234", true, 998, true, 1000},
           PagingCase{-3, 45, 20, "Page 1 of 3", false, 0, true, 1},
           // Sizes below 1 count as 1 rather than dividing by zero.
           PagingCase{0, 3, 0, "Page 1 of 3", false, 0, true, 1},
           PagingCase{0, 3, -5, "Page 1 of 3", false, 0, true, 1},
           PagingCase{0, -7, 20, "Page 1 of 1", false, 0, false, 0},
           // The largest counts compute without overflow.
           PagingCase{0, kMax, 1, "Page 1 of 9,223,372,036,854,775,807", false, 0, true, 1},
           PagingCase{0, kMax, 20, "Page 1 of 461,168,601,842,738,791", false, 0, true, 1},
           PagingCase{kMax, kMax, kMax, "Page 9223372036854775807 of 9,223,372,036,854,775,807", true, kMax - 1, false, 0},
           PagingCase{kMin, 1, 1, "Page 1 of 1", false, 0, false, 0},
       }) {
    Paging p = Paging::of(c.page, c.items, c.size);
    // SCOPED_TRACE attaches the expected label to any failure below, so a failing row can be told
    // apart inside the loop.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(p.label(), c.label);
    EXPECT_EQ(p.previous_enabled, c.previous_enabled);
    EXPECT_EQ(p.previous_page, c.previous_page);
    EXPECT_EQ(p.next_enabled, c.next_enabled);
    EXPECT_EQ(p.next_page, c.next_page);
  }
}

TEST(Worktree, ShortId) {
  // short_id returns the path component that follows the first "worktrees" component. It returns
  // nothing when no component follows it or when the path has none, and the last case shows that
  // the first match wins.
  auto short_id = [](const char* id) { return ChatWorktree{id, 0, "", {}}.short_id(); };
  EXPECT_EQ(short_id("/Users/me/.codex/worktrees/a1b2/app"), "a1b2");
  EXPECT_FALSE(short_id("/Users/me/.codex/worktrees"));
  EXPECT_FALSE(short_id("/Users/me/src/app"));
  EXPECT_EQ(short_id("/w/worktrees/x/worktrees/y"), "x");
}

// A name of kind unavailable becomes the fixed text "Project unavailable", while a known empty
// name is kept as an empty string rather than replaced.
TEST(ProjectGroup, MadeFromEntries) {
  auto entry = read_record<ChatProjectEntry>(boost::json::parse(
      R"({"id":"github:octo/tool","name":{"kind":"unavailable"},"chats":3,
          "worktrees":[{"id":"/w/.codex/worktrees/a1/app","chats":2,"location":"/w/app"}]})"));
  ASSERT_TRUE(entry.ok()) << entry.error().message();
  ChatProjectGroup group = make_group(*entry);
  EXPECT_EQ(group.name, "Project unavailable");
  EXPECT_EQ(group.chat_count, 3);
  ASSERT_EQ(group.worktrees.size(), 1u);
  EXPECT_EQ(group.worktrees[0], (ChatWorktree{"/w/.codex/worktrees/a1/app", 2, "/w/app", std::nullopt}));

  auto empty_name = read_record<ChatProjectEntry>(
      boost::json::parse(R"({"id":"p","name":{"kind":"known","value":""},"chats":0,"worktrees":[]})"));
  ASSERT_TRUE(empty_name.ok());
  EXPECT_EQ(make_group(*empty_name).name, "");
  EXPECT_TRUE(make_group(*empty_name).worktrees.empty());
}

TEST(PageState, FilterAndFailure) {
  auto page = read_record<PageState>(boost::json::parse(
      R"({"number":0,"size":20,"total":0,"loading":false,"request_id":1,"query":"","filter":"uploaded",
          "project_id":null,"error":{"kind":"query_failed","diagnostic":"bad query"}})"));
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->filter, ChatFilter::uploaded);
  EXPECT_EQ(label(page->filter), "Uploaded");
  EXPECT_FALSE(page->project_id);
  ASSERT_TRUE(page->error);
  EXPECT_EQ(page->error->diagnostic(), "bad query");
  EXPECT_EQ(label(ChatFilter::local), "On this computer");
}

}  // namespace
}  // namespace norvane::ui
