#include "cli/options/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/logger/logger.h"
#include "cli/test_writer.h"

#include "cli/options/retry.h"
#include "support/test_dir.h"

namespace cav::cli::options {
namespace {

CartavoInstanceHandler Handler(std::string config, std::string host, std::string token) {
  CartavoInstanceHandler h;
  h.Config = std::move(config);
  h.Host = std::move(host);
  h.AccessToken = std::move(token);
  return h;
}

TEST(OptionsTest, ApplicationAgentNamesProductAndVersion) { EXPECT_EQ(ApplicationAgent(), "CartavoCLI/1.7.1"); }

// A home directory with a ".cartavo" folder holding the given files.
class ConfigDir {
 public:
  explicit ConfigDir(const std::vector<std::pair<std::string, std::string>>& files) {
    home_ = cav::testing::FreshTestDir("cav_options_");
    std::filesystem::create_directories(home_ / ".cartavo");
    for (const auto& [name, text] : files) std::ofstream(home_ / ".cartavo" / name) << text;
    env.SetEnv("HOME", home_.string());
  }
  ~ConfigDir() { std::filesystem::remove_all(home_); }
  base::FakeEnv env;

 private:
  std::filesystem::path home_;
};

TEST(OptionsTest, InstanceFailures) {
  struct Case {
    CartavoInstanceHandler h;
    std::string want;
  } cases[] = {
      {Handler("work", "", ""), "could not open config: work"},
      {Handler("work", "https://api.test", "t"), "could not open config: work"},
      {Handler("", "https://api.test", ""), "hostname supplied but no token given"},
      {Handler("", "", "tok"), "token supplied but no host given"},
      {Handler("", "::not a url", "tok"), ""},  // refused, never the default config
      {Handler("", "api.test", "tok"), ""},     // no scheme: refused as well
      {Handler("../work", "", ""), "could not open config: ../work"},
  };
  ConfigDir dir({});  // no configuration files at all
  for (const auto& c : cases) {
    auto inst = c.h.Instance(dir.env);
    ASSERT_FALSE(inst.ok()) << c.h.Host;
    if (!c.want.empty()) {
      EXPECT_EQ(inst.error().message(), c.want);
    } else {
      EXPECT_EQ(inst.error().message().find("could not open config"), std::string::npos)
          << inst.error().message();
    }
  }
}

TEST(OptionsTest, ServerAndTokenMakeANamelessInstanceWithRetryingClient) {
  CartavoInstanceHandler h = Handler("", "https://api.example.test:8443", "tok");
  h.Retry = true;  // accepted, changes nothing
  auto inst = h.Instance();
  ASSERT_TRUE(inst.ok()) << inst.error().message();
  EXPECT_EQ(inst->Name, "");
  EXPECT_EQ(inst->Host.scheme, "https");
  EXPECT_EQ(inst->Host.host, "api.example.test");
  EXPECT_EQ(inst->Host.port, "8443");
  EXPECT_EQ(inst->AccessToken, "tok");
  EXPECT_EQ(inst->UserAgent, "CartavoCLI/1.7.1");
  ASSERT_NE(inst->Client, nullptr);
  EXPECT_NE(dynamic_cast<RetryClient*>(inst->Client.get()), nullptr);
  // Each call builds a new instance with a new client.
  EXPECT_NE(h.Instance()->Client, inst->Client);
}

TEST(OptionsTest, NamedAndDefaultConfigurations) {
  ConfigDir dir({{"work.cfg", "apiServer   = https://work.test\naccessToken = worktok\n"},
                 {"default.cfg", "apiServer   = https://default.test\naccessToken = deftok\n"}});
  auto warnings = std::make_shared<cli::testing::MemoryWriter>();
  logger::ProcessLogger().SetOutput(warnings);

  auto named = Handler("work", "", "").Instance(dir.env);
  ASSERT_TRUE(named.ok()) << named.error().message();
  EXPECT_EQ(named->Name, "work");
  EXPECT_EQ(named->Host.host, "work.test");
  EXPECT_EQ(named->AccessToken, "worktok");
  EXPECT_NE(named->Client, nullptr);
  EXPECT_EQ(warnings->text(), "");

  // A server or token beside a configuration name is ignored with a warning.
  auto overridden = Handler("work", "", "othertok").Instance(dir.env);
  ASSERT_TRUE(overridden.ok());
  EXPECT_EQ(overridden->AccessToken, "worktok");
  EXPECT_NE(warnings->text().find("Specifying a config overrides access token and/or API server "
                                  "specified as switch or environment variable !"),
            std::string::npos)
      << warnings->text();

  auto fallback = Handler("", "", "").Instance(dir.env);
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(fallback->Host.host, "default.test");
  EXPECT_NE(dynamic_cast<RetryClient*>(fallback->Client.get()), nullptr);

  // A server that does not parse never falls back to the default configuration.
  EXPECT_FALSE(Handler("", "no scheme here", "tok").Instance(dir.env).ok());
  logger::ProcessLogger().SetOutput(streams::ProcessStderr());
}

TEST(OptionsTest, ARefusedConfigurationSaysWhy) {
  ConfigDir dir({{"esc.cfg", "apiServer = https://work.test\naccessToken = tok\x1b[2J\n"},
                 {"default.cfg", "apiServer = https://work.test\naccessToken = tok\x1b[2J\n"}});
  auto named = Handler("esc", "", "").Instance(dir.env);
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error().message(), "could not open config: esc: the access token holds a control character");
  auto fallback = Handler("", "", "").Instance(dir.env);
  ASSERT_FALSE(fallback.ok());
  EXPECT_EQ(fallback.error().message(), "the access token holds a control character");
  auto given = Handler("", "https://work.test", "tok\x1b[2J").Instance(dir.env);
  ASSERT_FALSE(given.ok());
  EXPECT_EQ(given.error().message(), "the access token holds a control character");
}

TEST(OptionsTest, MissingDefaultConfigurationErrorIsUnchanged) {
  ConfigDir dir({});
  auto inst = Handler("", "", "").Instance(dir.env);
  ASSERT_FALSE(inst.ok());
  EXPECT_EQ(inst.error().message().find("could not open config"), std::string::npos) << inst.error().message();
}

}  // namespace
}  // namespace cav::cli::options
