#include "cli/options/options.h"

#include <gtest/gtest.h>

#include "cli/options/retry.h"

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

}  // namespace
}  // namespace cav::cli::options
