#include "cli/options/options.h"

#include <gtest/gtest.h>

namespace cav::cli::options {
namespace {

TEST(OptionsTest, ApplicationAgentNamesProductAndVersion) { EXPECT_EQ(ApplicationAgent(), "CartavoCLI/1.7.1"); }

TEST(OptionsTest, InstanceFailures) {
  struct Case {
    CartavoInstanceHandler h;
    std::string want;
  } cases[] = {
      {{.Config = "work"}, "could not open config: work"},
      {{.Config = "work", .Host = "https://api.test", .AccessToken = "t"}, "could not open config: work"},
      {{.Host = "https://api.test"}, "hostname supplied but no token given"},
      {{.AccessToken = "tok"}, "token supplied but no host given"},
      {{.Host = "::not a url", .AccessToken = "tok"}, ""},   // refused, never the default config
      {{.Host = "api.test", .AccessToken = "tok"}, ""},      // no scheme: refused as well
  };
  for (const auto& c : cases) {
    auto inst = c.h.Instance();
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
  CartavoInstanceHandler h{.Host = "https://api.example.test:8443", .AccessToken = "tok", .Retry = true};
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

}  // namespace
}  // namespace cav::cli::options
