#include "common-api/project_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace norvane::common_api {
namespace {

struct RemoteCase {
  std::string remote;
  std::optional<std::string> identity;  // nullopt: InvalidProjectId
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << '"' << c.remote << '"'; }

class IdentityFromRemote : public ::testing::TestWithParam<RemoteCase> {};

TEST_P(IdentityFromRemote, DerivesTheSharedIdentity) {
  const RemoteCase& c = GetParam();
  auto id = project_id_from_remote(c.remote);
  if (!c.identity) {
    EXPECT_FALSE(id.ok()) << "derived " << id->str();
    return;
  }
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id->str(), *c.identity);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdentityFromRemote,
    ::testing::Values(
        RemoteCase{"https://HOST/Owner/Repo.git", "repository-v2:host/Owner/Repo"},
        RemoteCase{"https://user@HOST:443/Owner/Repo/", "repository-v2:host/Owner/Repo"},
        RemoteCase{"http://HOST:8080/Owner/Repo", "repository-v2:host:8080/Owner/Repo"},
        RemoteCase{"ssh://git@HOST/Owner/Repo.git/", "repository-v2:host/Owner/Repo"},
        RemoteCase{"ssh://git@HOST:22/Owner/Repo.git", "repository-v2:host:22/Owner/Repo"},
        RemoteCase{"git@HOST:Owner/Repo.git", "repository-v2:HOST/Owner/Repo"},
        RemoteCase{"git@host:Owner/Repo.git", "repository-v2:host/Owner/Repo"},
        RemoteCase{"host:Owner/Repo", "repository-v2:host:Owner/Repo"},
        RemoteCase{"/srv/git/Repo.git", "repository-v2:/srv/git/Repo"},
        RemoteCase{"file:///srv/git/Repo.git", "repository-v2:file:///srv/git/Repo"},
        RemoteCase{"https://HOST", "repository-v2:host/"},
        RemoteCase{"Repo/.git", "repository-v2:Repo/"},
        RemoteCase{"a@b:c:d", "repository-v2:a@b:c:d"},
        RemoteCase{"", "repository-v2:"},
        RemoteCase{" \t\xe3\x80\x80", "repository-v2:"},
        // Suffix removal, trimming, case and encoding.
        RemoteCase{"  https://h/o/Repo.git.git/ \n", "repository-v2:h/o/Repo"},
        RemoteCase{"https://h/o/Repo.GIT", "repository-v2:h/o/Repo.GIT"},
        RemoteCase{"git://HOST/o/r", "repository-v2:host/o/r"},
        RemoteCase{"https://h/o/./x/../My Repo", "repository-v2:h/o/My%20Repo"},
        RemoteCase{"git@h:o/My Repo", "repository-v2:h/o/My Repo"},
        RemoteCase{"https://h/o/r%41", "repository-v2:h/o/r%41"},
        RemoteCase{"https://[::1]:8443/r", "repository-v2:[::1]:8443/r"},
        RemoteCase{"https://b\xc3\xbc" "cher.example/r", "repository-v2:xn--bcher-kva.example/r"},
        RemoteCase{"https://h/r?token=x#frag", "repository-v2:h/r"},
        // Bare word, colon, rest: a valid URL without a host, kept as written.
        RemoteCase{"C:\\src\\Repo", "repository-v2:C:\\src\\Repo"},
        // Credentials are never part of the identity.
        RemoteCase{"https://user:token@HOST/o/r.git", "repository-v2:host/o/r"},
        RemoteCase{"user:token@host/o/r", "repository-v2:host/o/r"},
        RemoteCase{"user:token@host:o/r.git", "repository-v2:host:o/r"},
        RemoteCase{"foo://user:token@/o/r", "repository-v2:foo:///o/r"},
        RemoteCase{"file://user:token@host/srv/r", "repository-v2:file://host/srv/r"},
        RemoteCase{"git@host:o/r@x", "repository-v2:host/o/r@x"},
        RemoteCase{"https://user:token@HOST:bad/o/r", "repository-v2:https://HOST:bad/o/r"},
        // Bare controls and trailing white space fail.
        RemoteCase{"git@h:o/r\x01", std::nullopt},
        RemoteCase{"git@h:o/r .git", std::nullopt}));

TEST(IdentityFromRemote, UrlAndScpLikeFormsAgreeOnLowerCaseHosts) {
  EXPECT_EQ(*project_id_from_remote("https://github.com/o/r.git"), *project_id_from_remote("git@github.com:o/r.git"));
  EXPECT_NE(*project_id_from_remote("ssh://git@h:22/o/r"), *project_id_from_remote("git@h:o/r"));
}

struct ParseCase {
  std::string text;
  bool accepted;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ProjectIdRule : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ProjectIdRule, AcceptsOrRejects) {
  const ParseCase& c = GetParam();
  auto id = ProjectId::from_str(c.text);
  ASSERT_EQ(id.ok(), c.accepted);
  if (id.ok()) {
    EXPECT_EQ(id->str(), c.text);
  } else {
    EXPECT_EQ(id.error().message(), "project identity must be non-empty and contain no control characters");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectIdRule,
                         ::testing::Values(ParseCase{"path:/Users/me/My Project", true},
                                           ParseCase{"git-dir:/r/.git", true}, ParseCase{"anything", true},
                                           ParseCase{"", false}, ParseCase{" path:/x", false},
                                           ParseCase{"path:/x ", false}, ParseCase{"path:/x\xc2\xa0", false},
                                           ParseCase{"path:/x\xe2\x80\xa8", false}, ParseCase{"a\nb", false},
                                           ParseCase{"a\x7f" "b", false}, ParseCase{"a\xc2\x85" "b", false}));

TEST(ProjectId, LegacyRepositoryForm) {
  EXPECT_TRUE(is_legacy_repository(*ProjectId::from_str("repository:")));
  EXPECT_TRUE(is_legacy_repository(*ProjectId::from_str("repository:/x")));
  EXPECT_FALSE(is_legacy_repository(*ProjectId::from_str("repository-v2:h/x")));
  EXPECT_FALSE(is_legacy_repository(*ProjectId::from_str("repositor")));
}

}  // namespace
}  // namespace norvane::common_api
