#include "common-api/whatwg_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace norvane::common_api {
namespace {

struct Case {
  std::string input;
  std::optional<std::string> href;  // nullopt: the parser must fail
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class UrlParse : public ::testing::TestWithParam<Case> {};

TEST_P(UrlParse, SerializesAsTheStandardDoes) {
  const Case& c = GetParam();
  auto url = parse_url(c.input);
  if (!c.href) {
    EXPECT_FALSE(url.ok()) << "parsed as " << url->serialize();
    return;
  }
  ASSERT_TRUE(url.ok()) << url.error().message();
  EXPECT_EQ(url->serialize(), *c.href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParse,
    ::testing::Values(
        // Schemes, slashes and backslashes.
        Case{"HTTP://h", "http://h/"}, Case{"https:example.org", "https://example.org/"},
        Case{"https://////example.com///", "https://example.com///"}, Case{"http://h\\a\\b", "http://h/a/b"},
        Case{"sc:\\../", "sc:\\../"}, Case{"hello:world", "hello:world"}, Case{"mailto:x@y", "mailto:x@y"},
        Case{"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"}, Case{"web+demo:/path/..//not-a-host/", "web+demo:/.//not-a-host/"}, Case{"foo://", "foo://"},
        Case{"example", std::nullopt}, Case{"/srv/x", std::nullopt}, Case{"", std::nullopt},
        Case{"git@host:x", std::nullopt}, Case{"1a:x", std::nullopt},
        // Removed white space and controls.
        Case{"  http://h/  ", "http://h/"}, Case{"http://exa\tmple.com/foo\tbar\n", "http://example.com/foobar"},
        Case{"\x01http://h/\x1f", "http://h/"},
        // Credentials.
        Case{"https://user:pass@host:443/", "https://user:pass@host/"},
        Case{"http://user@name:pw@h/", "http://user%40name:pw@h/"}, Case{"http://@h", "http://h/"},
        Case{"http://a@/", std::nullopt}, Case{"sc://:@h/", "sc://h/"},
        // Ports.
        Case{"ws://h:80/", "ws://h/"}, Case{"ssh://h:22", "ssh://h:22"}, Case{"http://h:0/", "http://h:0/"},
        Case{"ftp://h:021/", "ftp://h/"}, Case{"http://h:65536", std::nullopt},
        Case{"https://example.com:demo", std::nullopt}, Case{"http://h:/", "http://h/"},
        // Hosts: case, percent-decoding, IPv4 forms, IPv6, IDNA, opaque hosts.
        Case{"http://ExAmPlE.CoM", "http://example.com/"}, Case{"http://a%41b/", "http://aab/"},
        Case{"https://ex ample.org/", std::nullopt}, Case{"http://ab%00c/", std::nullopt},
        Case{"http://0x7F.1/", "http://127.0.0.1/"}, Case{"http://999999999", "http://59.154.201.255/"},
        Case{"http://%30%78%63%30%2e%30%32%35%30.01", "http://192.168.0.1/"},
        Case{"http://192.168.0.257", std::nullopt}, Case{"http://1.2.3.4.5", std::nullopt},
        Case{"http://foo.09", std::nullopt}, Case{"http://1.2.3.4./", "http://1.2.3.4/"},
        Case{"http://[1:0::]", "http://[1::]/"}, Case{"http://[::127.0.0.1]", "http://[::7f00:1]/"},
        Case{"http://[2001:DB8:85a3:0:0:8a2e:370:7334]", "http://[2001:db8:85a3::8a2e:370:7334]/"},
        Case{"http://[1:0:0:2::3:0]", "http://[1::2:0:0:3:0]/"}, Case{"http://[::1]:8080/", "http://[::1]:8080/"},
        Case{"http://[1:2:3:4:5:6:7:8:9]", std::nullopt}, Case{"http://[www.example.com]/", std::nullopt},
        Case{"https://faß.ExAmPlE/", "https://xn--fa-hia.example/"},
        Case{"https://\xef\xbc\x90\xef\xbc\xb8\xef\xbd\x83\xef\xbc\x90\xef\xbc\x8e\xef\xbc\x90\xef\xbc\x92"
             "\xef\xbc\x95\xef\xbc\x90\xef\xbc\x8e\xef\xbc\x90\xef\xbc\x91",
             "https://192.168.0.1/"},
        Case{"http://\xc2\xad/", std::nullopt}, Case{"http://a.-b.c/", "http://a.-b.c/"},
        Case{"sc://faß.ExAmPlE/", "sc://fa%C3%9F.ExAmPlE/"}, Case{"sc://a b/", std::nullopt},
        Case{"sc://[::1]/", "sc://[::1]/"}, Case{"http://0/", "http://0.0.0.0/"}, Case{"sc://0x/", "sc://0x/"},
        Case{"http://0xffffffff/", "http://255.255.255.255/"}, Case{"http://example.255/", std::nullopt},
        Case{"sc://example.255/", "sc://example.255/"}, Case{"sc://example^example/", std::nullopt},
        Case{"http://[0:0::1%5D/", std::nullopt}, Case{"http://xn--/", "http://xn--/"},
        Case{"http://XN--a.b/", "http://xn--a.b/"}, Case{"file://loc%61lhost/", "file:///"},
        // Files.
        Case{"file:///srv/x", "file:///srv/x"}, Case{"file://localhost/x", "file:///x"},
        Case{"file://HOST/x", "file://host/x"}, Case{"file:///C|/demo", "file:///C:/demo"},
        Case{"file:srv", "file:///srv"}, Case{"file://C|/../..", "file:///C:/"},
        // Paths: dot segments and percent-encoding.
        Case{"https://example.com/././foo", "https://example.com/foo"},
        Case{"http://example.com/a/./b/../c", "http://example.com/a/c"}, Case{"http://h/a/..", "http://h/"},
        Case{"http://h/a/%2e%2E", "http://h/"}, Case{"non-special://h/a/..", "non-special://h/"},
        Case{"http://h/a b", "http://h/a%20b"}, Case{"https://example.com/[]?[]#[]", "https://example.com/[]?[]#[]"},
        Case{"https://example/%?%#%", "https://example/%?%#%"}, Case{"http://h/\xc3\xa4", "http://h/%C3%A4"},
        Case{"http://h/{}^`", "http://h/%7B%7D%5E%60"}, Case{"http://h/%zz", "http://h/%zz"},
        // Queries and fragments.
        Case{"http://h/?a b'", "http://h/?a%20b%27"}, Case{"sc://h/?a b'", "sc://h/?a%20b'"},
        Case{"http://h/#a b`", "http://h/#a%20b%60"}, Case{"sc:x y ?q", "sc:x y%20?q"}));

TEST(UrlParse, ExposesComponents) {
  auto url = parse_url("HTTPS://us%65r:p@ss@Host:8443/a/../b?q=1#frag");
  ASSERT_TRUE(url.ok()) << url.error().message();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "host");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path(), "/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_TRUE(url->is_special());
}

TEST(UrlParse, OpaquePathAndEmptyHostAreDistinct) {
  auto opaque = parse_url("git:Owner/Repo");
  ASSERT_TRUE(opaque.ok());
  EXPECT_FALSE(opaque->host.has_value());
  EXPECT_TRUE(opaque->has_opaque_path);
  EXPECT_EQ(opaque->path(), "Owner/Repo");

  auto file = parse_url("file:///srv");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->host, "");
}

TEST(UrlParse, RejectsInvalidUtf8) { EXPECT_FALSE(parse_url("http://h/\xff").ok()); }

}  // namespace
}  // namespace norvane::common_api
