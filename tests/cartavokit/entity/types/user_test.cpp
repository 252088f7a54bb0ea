// The signed-in user, its activity feed, and tokens.
#include "cartavokit/entity/types/user.h"

#include <gtest/gtest.h>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/lab_runs_fixture.h"
#include "cartavokit/entity/types/token.h"

namespace cav::cartavokit::entity::types {
namespace {

using nlohmann::json;

class UserTest : public cav::testing::LabRunsTest {};

TEST_F(UserTest, CurrentUserAndIdentity) {
  cav::testing::ExpectCapabilityRow<User>("User");
  auto u = getter::User(conn_);
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(Last().path, "/v1pre3/users/current");
  // The request goes to the current alias, but the user's own address is built from the ID in the
  // reply.
  EXPECT_EQ(u->Href(), "/v1pre3/users/1463462");
  EXPECT_EQ(u->Name(), "Dana Whitfield");
  EXPECT_EQ(u->Email(), "dana.whitfield@lab.example");
  EXPECT_EQ(u->LoggedInUserID(), "1463462");
  EXPECT_EQ(u->LoggedInUserName(), "Dana Whitfield");
  // Id is a number here while the record keeps it as text; it is not converted, so even a 200
  // reply fails.
  FailNext("GET", "/v1pre3/users/current", 200, R"({"Response": {"Id": 1463462}, "ResponseStatus": {}})");
  EXPECT_FALSE(getter::User(conn_).ok());
  // This reply has no ErrorMessage, so the error text falls back to Message after the code.
  FailNext("GET", "/v1pre3/users/current", 401,
           R"({"ResponseStatus": {"ErrorCode": "Unauthorized", "Message": "Please provide a valid access token"}})");
  EXPECT_EQ(getter::User(conn_).error().message(), "Unauthorized: Please provide a valid access token");
}

TEST_F(UserTest, HistoryIsReadOldestFirstTenAPage) {
  // Twelve records are two more than one page of ten, so the total cannot be mistaken for the page
  // size.
  json records = json::array();
  for (int i = 0; i < 12; ++i) {
    records.push_back({{"Id", "ev." + std::to_string(i)}, {"EventType", "Update"}, {"ResourceType", "Project"}});
  }
  emu().store().PutDocument("/_emulator/history", records);
  User u(conn_, models::User{});
  // The feed address is taken from the user record, here as a full URL to the emulator. Setting it
  // by hand avoids fetching the user and keeps the request log empty.
  u.record().HrefHistory = emu().url() + "/v2/users/current/history";
  auto feed = u.History();
  ASSERT_TRUE(feed.ok()) << feed.error().message();
  EXPECT_TRUE(Sent().empty());  // nothing until read
  auto first = (*feed)->NextRecord();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->Id, "ev.0");
  EXPECT_EQ(Last().path, "/v2/users/current/history");
  EXPECT_EQ(Last().Param("SortDir"), "asc");
  EXPECT_EQ(Last().Param("Limit"), "10");
  // The total covers the whole feed, not just the ten records of the page already read.
  EXPECT_EQ(*(*feed)->Total(), 12);
}

TEST_F(UserTest, NoHistoryLinkFailsWithoutARequest) {
  User u(conn_, models::User{});
  // The missing link is reported by History itself, not put off until the first read as service
  // errors are.
  auto feed = u.History();
  ASSERT_FALSE(feed.ok());
  EXPECT_EQ(feed.error().message(),
            "the history feature is not enabled for this account, are you logged in to an enterprise domain?");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(UserTest, TokenReflection) {
  cav::testing::ExpectCapabilityRow<Token>("Token");
  // Without a second argument the query stays empty, so the service describes the token the
  // connection already uses.
  auto current = TokenReflect(conn_);
  ASSERT_TRUE(current.ok()) << current.error().message();
  EXPECT_EQ(Last().path, "/v1pre3/oauthv2/token/current");
  EXPECT_EQ(Last().rawQuery, "");
  EXPECT_EQ(current->record().Status, "Active");
  EXPECT_EQ(RecordOf(current->Model()).schema->name(), "Token");
  // Built from the application named in the token's record and sharing the connection.
  Application app = current->Application();
  EXPECT_EQ(app.ID(), "15128113");
  EXPECT_EQ(app.connector(), conn_);

  // The token is encoded as a form value: the space becomes +, & becomes %26 and = becomes %3D.
  // Unencoded, the tail x=1 would arrive as a second parameter, which the count of one rules out.
  auto other = TokenReflect(conn_, "other token&x=1");
  ASSERT_TRUE(other.ok()) << other.error().message();
  EXPECT_EQ(Last().rawQuery, "access_token=other+token%26x%3D1");
  EXPECT_EQ(Last().params.size(), 1u);
  EXPECT_EQ(Last().Param("access_token"), "other token&x=1");

  // Scopes is text where a list is needed, so decoding fails despite the 200 status.
  FailNext("GET", "/v1pre3/oauthv2/token/current", 200, R"({"Response": {"Scopes": "READ"}, "ResponseStatus": {}})");
  EXPECT_FALSE(TokenReflect(conn_).ok());
  // The error members sit at the top level here, without a ResponseStatus around them, and are
  // still turned into the same form of message.
  FailNext("GET", "/v1pre3/oauthv2/token/current", 401, R"({"ErrorCode": "Unauthorized", "ErrorMessage": "token expired"})");
  EXPECT_EQ(TokenReflect(conn_).error().message(), "Unauthorized: token expired");
}

}  // namespace
}  // namespace cav::cartavokit::entity::types
