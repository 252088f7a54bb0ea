/*
 * Checks how an instance, meaning a server address with an access token, is made from three
 * sources: direct arguments, environment variables and .cfg files in the .cartavo directory under
 * HOME. The fixture gives each test its own temporary home and a fake environment, so results
 * don't depend on the machine. The refusals are compared by their exact text in most tests,
 * because that text must name the problem without leaking credentials. The tests that need neither
 * a home nor an environment form a separate suite, and one of them talks to a running emulator to
 * show which instances reach a server.
 */
#include "cartavokit/instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cartavokit/configuration.h"
#include "support/emulator_fixture.h"

namespace cav::cartavokit {
namespace {

namespace fs = std::filesystem;

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/cav-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    env_.SetEnv("HOME", home_.string());
  }
  void TearDown() override { fs::remove_all(home_); }
  void Write(const std::string& file, const std::string& text) {
    // Made on the first write and not in SetUp: a test that never calls Write has no .cartavo
    // directory at all, which MissingDirectoryListsOnlyTheEnvironment depends on.
    fs::create_directories(home_ / ".cartavo");
    // The text is written by its length, so a NUL inside it reaches the file. The temporary stream
    // closes at the end of the statement, so the file is complete before the next call reads it.
    std::ofstream(home_ / ".cartavo" / file) << text;
  }
  fs::path home_;
  base::FakeEnv env_;
};

TEST_F(InstanceTest, EnvironmentInstance) {
  // With both variables unset the server is the one reported, and it still is once the token alone
  // is set below: the server is looked up first.
  auto missing = EnvInstance("agent", env_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Missing CARTAVO_API_SERVER from environment");
  env_.SetEnv("CARTAVO_ACCESS_TOKEN", "t");
  EXPECT_EQ(EnvInstance("agent", env_).error().message(), "Missing CARTAVO_API_SERVER from environment");
  env_.UnsetEnv("CARTAVO_ACCESS_TOKEN");
  env_.SetEnv("CARTAVO_API_SERVER", "https://api.example");
  EXPECT_EQ(EnvInstance("agent", env_).error().message(), "Missing CARTAVO_ACCESS_TOKEN from environment");
  env_.SetEnv("CARTAVO_ACCESS_TOKEN", "t");
  auto i = EnvInstance("agent", env_);
  ASSERT_TRUE(i.ok()) << i.error().message();
  EXPECT_EQ(i->Name, "environment");
  EXPECT_EQ(i->Host.host, "api.example");
  EXPECT_EQ(i->AccessToken, "t");
  EXPECT_EQ(i->UserAgent, "agent");
  // The instance comes without an HTTP client. Whoever wants to send requests sets one first, as
  // OnlyHttpAndHttpsServersMakeAnInstance does before it calls Connector().
  EXPECT_EQ(i->Client, nullptr);
}

TEST_F(InstanceTest, ServerMustBeAnAbsoluteUrl) {
  EXPECT_FALSE(NewInstance("not a url", "t", "a").ok());
  // This parses as a relative reference, but it names neither scheme nor host, so there is no
  // server to talk to.
  EXPECT_FALSE(NewInstance("/just/a/path", "t", "a").ok());
  auto i = NewInstance("http://127.0.0.1:8080", "t", "a");
  ASSERT_TRUE(i.ok());
  // A directly made instance has no source to be named after, unlike "environment" or the name of
  // a configuration file.
  EXPECT_EQ(i->Name, "");
  EXPECT_EQ(i->Host.port, "8080");
}

// A refused address is named without its user name and password, its
// credential parameters masked; an address with a "#" is refused, since what
// follows it could be a password that would pass for a fragment.
TEST_F(InstanceTest, RefusedAddressesAreNamedWithoutTheirSecrets) {
  struct Case {
    // want is the whole message. In the first case everything before the "@", "alice#PWSEC", is
    // dropped and "api.example" stays as the host, although a plain URL parse would end the host
    // at the "#" and show "alice".
    std::string server, want;
  } cases[] = {
      {"http://alice#PWSEC@api.example/", "parse \"http://api.example/\": the API server must not hold a fragment (\"#\")"},
      {"https://api.example/#part", "parse \"https://api.example/#part\": the API server must not hold a fragment (\"#\")"},
      {"https://api.example/?access_token=s1#", "parse \"https://api.example/?access_token=REDACTED#\": the API server must "
                                                "not hold a fragment (\"#\")"},
      {"ftp://ann:pw@api.example/?access_token=s1&client_secret=s2&x=1",
       "parse \"ftp://api.example/?access_token=REDACTED&client_secret=REDACTED&x=1\": the API server must use http "
       "or https, not \"ftp\""},
  };
  for (const auto& c : cases) {
    auto i = NewInstance(c.server, "t", "a");
    ASSERT_FALSE(i.ok()) << c.server;
    EXPECT_EQ(i.error().message(), c.want);
  }
  // A credential parameter alone is no reason to refuse: the same address failed above just for
  // its trailing "#".
  EXPECT_TRUE(NewInstance("https://api.example/?access_token=s1", "t", "a").ok());
}

// A suite name of its own, since GoogleTest does not allow TEST and TEST_F in one suite.
TEST(InstanceServerTest, OnlyHttpAndHttpsServersMakeAnInstance) {
  emulator::Options options;
  options.fixturePath = cav::testing::DemoFixturePath();
  std::string error;
  auto emu = emulator::Emulator::Start(options, &error);
  ASSERT_NE(emu, nullptr) << error;
  const std::string authority = "127.0.0.1:" + std::to_string(emu->port());
  // These all point at the live emulator, so a request sent for one of them would show in the
  // count at the end. "httpx" catches a check that merely compares the first four letters.
  for (std::string scheme : {"ftp", "gopher", "file", "ws", "httpx"}) {
    std::string server = scheme + "://" + authority;
    auto refused = NewInstance(server, cav::testing::kDemoToken, "a");
    ASSERT_FALSE(refused.ok()) << server;
    EXPECT_EQ(refused.error().message(),
              "parse \"" + server + "\": the API server must use http or https, not \"" + scheme + "\"");
  }
  // Schemes are case-insensitive, so the upper-case spelling must work through to a real request.
  for (std::string scheme : {"http", "HTTP"}) {
    auto i = NewInstance(scheme + "://" + authority, cav::testing::kDemoToken, "a");
    ASSERT_TRUE(i.ok()) << scheme << ": " << i.error().message();
    i->Client = base::http::NewCurlClient();
    auto user = i->Connector()->Get("/v1pre3/users/current");
    EXPECT_TRUE(user.ok()) << scheme << ": " << user.error().message();
  }
  // One request for each of the two accepted spellings, none for the five refused schemes.
  EXPECT_EQ(emu->Requests().size(), 2u) << "only the http instances reached the server";
}

TEST_F(InstanceTest, ConfigurationInstancesAndTheAvailableList) {
  // The two good files differ in form: this one has bare lines, while default.cfg has a section
  // header and CRLF line ends. Both must parse to clean values.
  Write("team.cfg", "apiServer = https://team.example\naccessToken = team-token\n");
  Write("default.cfg", "[DEFAULT]\r\napiServer = https://default.example\r\naccessToken = d\r\n");
  Write("broken.cfg", "apiServer = https://x\n");
  Write("notaurl.cfg", "apiServer = nope\naccessToken = t\n");
  Write("ignored.txt", "apiServer = https://x\naccessToken = t\n");

  auto team = ConfigInstance("team", "agent", env_);
  ASSERT_TRUE(team.ok()) << team.error().message();
  EXPECT_EQ(team->Name, "team");
  EXPECT_EQ(team->AccessToken, "team-token");
  // An empty name selects the default configuration.
  auto def = ConfigInstance("", "agent", env_);
  ASSERT_TRUE(def.ok()) << def.error().message();
  EXPECT_EQ(def->Name, "default");
  EXPECT_FALSE(ConfigInstance("broken", "agent", env_).ok());
  EXPECT_FALSE(ConfigInstance("../team", "agent", env_).ok());

  env_.SetEnv("CARTAVO_API_SERVER", "https://env.example");
  env_.SetEnv("CARTAVO_ACCESS_TOKEN", "e");
  std::vector<std::string> names;
  for (const auto& i : GetAvailableInstances("agent", env_)) names.push_back(i.Name);
  // The environment comes first, then the files. broken.cfg (no token), notaurl.cfg (no usable
  // server) and ignored.txt (other extension) are left out without failing the list.
  EXPECT_EQ(names, (std::vector<std::string>{"environment", "default", "team"}));

  // An unusable environment costs the list its own entry and nothing else.
  env_.SetEnv("CARTAVO_API_SERVER", "::bad");
  names.clear();
  for (const auto& i : GetAvailableInstances("agent", env_)) names.push_back(i.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"default", "team"}));
}

TEST(InstanceServerTest, PortsOutsideTheRangeAreRefused) {
  // The cases sit on both sides of each bound: 0 and 1, 65535 and 65536. An address without a port
  // passes as well.
  struct Case {
    std::string server;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:99999", false}, {"http://127.0.0.1:0", false},     {"http://127.0.0.1:65536", false},
      {"http://[::1]:70000", false},     {"https://api.example:123456", false}, {"http://127.0.0.1:1", true},
      {"http://127.0.0.1:65535", true},  {"https://api.example", true},
  };
  for (const auto& tc : cases) {
    auto i = NewInstance(tc.server, "t", "a");
    EXPECT_EQ(i.ok(), tc.ok) << tc.server;
    // error() is read only from a refused instance; a wrong outcome was already reported by the
    // line above.
    if (!tc.ok && !i.ok()) {
      EXPECT_NE(i.error().message().find("a port is a number from 1 to 65535"), std::string::npos)
          << i.error().message();
    }
  }
}

TEST_F(InstanceTest, TokensWithLineBreaksOrNulAreRefusedFromEverySource) {
  const std::string want = "the access token must not contain line breaks or NUL characters";
  // The NUL case needs its explicit length of 4: built from the bare literal, the string would
  // stop at "ab" and be a valid token.
  for (std::string token : {std::string("abc\r\nX-Injected: yes"), std::string("abc\nX"), std::string("abc\rX"),
                            std::string("ab\0c", 4)}) {
    auto direct = NewInstance("https://api.example", token, "a");
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error().message(), want);

    env_.SetEnv("CARTAVO_API_SERVER", "https://api.example");
    env_.SetEnv("CARTAVO_ACCESS_TOKEN", token);
    auto fromEnv = EnvInstance("a", env_);
    ASSERT_FALSE(fromEnv.ok());
    EXPECT_EQ(fromEnv.error().message(), want);
  }
  // A file cannot hold a line break inside a value, but it can hold a NUL.
  Write("nul.cfg", std::string("apiServer = https://api.example\naccessToken = ab\0c\n", 51));
  // The 51 bytes written are 32 for the server line and 19 for the token line, NUL included.
  // Without that length the file would end after "ab", and the token would be accepted.
  auto fromFile = ConfigInstance("nul", "a", env_);
  ASSERT_FALSE(fromFile.ok());
  EXPECT_EQ(fromFile.error().message(), want);
  // Other instances of the list are still there.
  Write("good.cfg", "apiServer = https://api.example\naccessToken = fine\n");
  // The server variable is still set, so removing the token makes the environment incomplete.
  // nul.cfg is refused, which leaves good.cfg.
  env_.UnsetEnv("CARTAVO_ACCESS_TOKEN");
  std::vector<std::string> names;
  for (const auto& i : GetAvailableInstances("a", env_)) names.push_back(i.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"good"}));
}

TEST_F(InstanceTest, TokensWithAnyControlCharacterAreRefusedFromEverySource) {
  // Sent as they are, these would reach the request header and any trace
  // shown on a terminal.
  const std::string want = "the access token holds a control character";
  struct Case {
    const char* name;
    // The form feed literal is split in two because a hex escape takes every hex digit that
    // follows, and "c" and "d" are such digits.
    std::string token;
  } cases[] = {
      {"escape", "abc\x1b]0;owned\x07"}, {"tab", "abc\tdef"},        {"bell", "abc\x07"},
      {"delete", "abc\x7f"},             {"C1 control", "abc\u009b2J"}, {"form feed", "ab\x0c" "cd"},
  };
  int n = 0;
  // The check has to work on characters, not bytes: in UTF-8 the C1 control U+009B is the two
  // bytes C2 9B, while the harmless U+2603 tried at the end is E2 98 83, whose last two bytes also
  // lie in the range 80 to 9F.
  for (const auto& tc : cases) {
    auto direct = NewInstance("https://api.example", tc.token, "a");
    ASSERT_FALSE(direct.ok()) << tc.name;
    EXPECT_EQ(direct.error().message(), want) << tc.name;
    // The error can also be recognised by its type, without comparing text.
    EXPECT_NE(direct.error().As<RefusedConfiguration>(), nullptr) << tc.name;

    env_.SetEnv("CARTAVO_API_SERVER", "https://api.example");
    env_.SetEnv("CARTAVO_ACCESS_TOKEN", tc.token);
    auto fromEnv = EnvInstance("a", env_);
    ASSERT_FALSE(fromEnv.ok()) << tc.name;
    EXPECT_EQ(fromEnv.error().message(), want) << tc.name;

    std::string file = "c" + std::to_string(n++) + ".cfg";
    // The added "x" keeps the control character inside the value for tokens that end in one, such
    // as the bell.
    Write(file, "apiServer = https://api.example\naccessToken = " + tc.token + "x\n");
    // The name is given with its ".cfg" here and without it in the tests above; both forms find
    // the file.
    auto fromFile = ConfigInstance(file, "a", env_);
    ASSERT_FALSE(fromFile.ok()) << tc.name;
    EXPECT_EQ(fromFile.error().message(), want) << tc.name;
  }
  // Printable text beyond ASCII is not a control character.
  EXPECT_TRUE(NewInstance("https://api.example", "t\u00e9st-\u2603", "a").ok());
}

TEST_F(InstanceTest, MissingDirectoryListsOnlyTheEnvironment) {
  env_.SetEnv("CARTAVO_API_SERVER", "https://env.example");
  env_.SetEnv("CARTAVO_ACCESS_TOKEN", "e");
  auto list = GetAvailableInstances("agent", env_);
  // Fatal, because the next line indexes the list.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "environment");
  EXPECT_FALSE(ConfigInstance("default", "agent", env_).ok());
}

}  // namespace
}  // namespace cav::cartavokit
