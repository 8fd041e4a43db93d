#include "desktop-common/model/project_info.h"

#include <gtest/gtest.h>

namespace norvane::desktop {
namespace {

TEST(ProjectInfoTest, IdentityAndDirectoryGiveTheProject) {
  const std::string conversation = "/u/Documents/chatgpt-conversation-abc123";
  struct Case {
    bool codex;
    std::optional<std::string> id;
    std::optional<std::string> cwd;
    ProjectInfo expected;
  };
  const Case cases[] = {
      {true, "repository-v2:github.com/acme/app", std::nullopt, GithubProject{"acme", "app"}},
      {true, "repository:github.com/acme/app", std::nullopt, GithubProject{"acme", "app"}},
      {true, "repository-v2:GitHub.com/acme/app", std::nullopt, RemoteProject{"GitHub.com", "acme/app"}},
      {true, "repository-v2:github.com/acme/app/extra", std::nullopt, RemoteProject{"github.com", "acme/app/extra"}},
      {true, "repository-v2:git.example.com:8443/team/sub/app", std::nullopt,
       RemoteProject{"git.example.com:8443", "team/sub/app"}},
      // A remote identity without a host and a path falls through to the directory rules.
      {true, "repository-v2:host", "/w/app", LocalDirectoryProject{"/w/app"}},
      {true, "repository-v2:host/", "/w/app", LocalDirectoryProject{"/w/app"}},
      {true, "repository-v2:/srv/repo.git", std::nullopt, UnavailableProject{}},
      {true, "git-dir:/w/app/.git", std::nullopt, LocalRepositoryProject{"/w/app/.git"}},
      {true, "git-dir:", "/w/app", LocalDirectoryProject{"/w/app"}},
      {true, "path:/w/app", "/elsewhere", LocalDirectoryProject{"/w/app"}},
      {true, "path:", std::nullopt, UnavailableProject{}},
      {true, "path:" + conversation, conversation, StandaloneProject{}},
      {true, std::nullopt, conversation, StandaloneProject{}},
      {true, std::nullopt, "/u/chatgpt-conversation-", LocalDirectoryProject{"/u/chatgpt-conversation-"}},
      {true, "git-dir:/r/.git", conversation, LocalRepositoryProject{"/r/.git"}},
      {true, "repository-v2:github.com/a/b", conversation, GithubProject{"a", "b"}},
      {false, std::nullopt, conversation, LocalDirectoryProject{conversation}},
      {false, std::nullopt, std::nullopt, UnavailableProject{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(project_info(c.codex, c.id, c.cwd), c.expected) << c.id.value_or("-") << " " << c.cwd.value_or("-");
  }
}

TEST(ProjectInfoTest, ProjectKeysAndNames) {
  using Pair = std::pair<std::string, std::optional<std::string>>;
  EXPECT_EQ(project_identity(GithubProject{"acme", "app"}), Pair("github:acme/app", "acme/app"));
  EXPECT_EQ(project_identity(RemoteProject{"h:22", "a/b"}), Pair("remote:h:22/a/b", "h:22/a/b"));
  EXPECT_EQ(project_identity(LocalRepositoryProject{"/w/app/.git"}), Pair("repository:/w/app/.git", "app"));
  EXPECT_EQ(project_identity(LocalDirectoryProject{"/w/site"}), Pair("directory:/w/site", "site"));
  EXPECT_EQ(project_identity(LocalDirectoryProject{"/w/\xff"}), Pair("directory:/w/\xEF\xBF\xBD", "\xEF\xBF\xBD"));
  EXPECT_EQ(project_identity(StandaloneProject{}), Pair("standalone", std::nullopt));
  EXPECT_EQ(project_identity(UnavailableProject{}), Pair("unavailable", std::nullopt));
  EXPECT_EQ(local_name("/"), "/");
  EXPECT_EQ(local_name("/w/app/"), "app");
}

}  // namespace
}  // namespace norvane::desktop
