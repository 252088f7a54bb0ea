// What each call puts on the wire, seen by a stub of our own: paths,
// queries, bodies, media types, time-outs and the refusals before sending.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <thread>

#include "base/http.h"
#include "support/serving.h"
#include "support/stall.h"
#include "vdr/peers.h"

namespace cav::vdr {
namespace {

using vdrtest::Seen;
using vdrtest::Stub;

class Binding : public ::testing::Test {
 protected:
  Stub stub;
  // The client is built from the stub's address, so stub has to be declared first: members are
  // initialised in the order of their declaration. Each test gets a new fixture object, so the
  // stub's request count starts afresh.
  std::shared_ptr<Valdrin> client = vdrtest::ClientFor(stub.host());
};

TEST_F(Binding, QueryParametersAreBoundOnlyWhenSet) {
  struct Case {
    const char* name;
    files::ListFilesParams params;
    const char* query;
  };
  auto p = [] { return files::ListFilesParams(); };
  // Zero and false count as set and are sent, while an empty list or an empty text is left out as
  // if never set. A list becomes one parameter joined by an encoded comma. The keys are sorted by
  // name, so the last row sends archiveStatus first although it was set last.
  std::vector<Case> cases = {
      {"nothing set", p(), ""},
      {"two paths", p().WithPath(std::vector<std::string>{"/runs/a", "/runs/b"}), "path=%2Fruns%2Fa%2C%2Fruns%2Fb"},
      {"empty list", p().WithPath(std::vector<std::string>{}), ""},
      {"false flag", p().WithRecursive(false), "recursive=false"},
      {"zero page size", p().WithPageSize(0), "pageSize=0"},
      {"empty text", p().WithPageToken(""), ""},
      {"dotted keys, sorted", p().WithVolumeName(std::vector<std::string>{"v 1"}).WithMetadataInclude("a").WithArchiveStatus("None"),
       "archiveStatus=None&metadata.include=a&volume.name=v+1"},
  };
  stub.Reply(200, R"({"items":[]})");
  for (const auto& c : cases) {
    auto r = client->Files->ListFiles(&c.params);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    EXPECT_EQ(stub.last().query, c.query) << c.name;
    EXPECT_EQ(stub.last().path, "/v1/files") << c.name;
  }
}

TEST_F(Binding, PathsEscapeEachValueAsOneSegment) {
  stub.Reply(200, "{}");
  // A slash or question mark inside a value would otherwise change the path, so they become %2F
  // and %3F. A space is %20 here, unlike the "+" it becomes in a query.
  auto r = client->Folders->GetFolderJob(
      &folders::GetFolderJobParams().WithFolderID("fol/der 1").WithJobID("job?x"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(stub.last().path, "/v1/folders/fol%2Fder%201/jobs/job%3Fx");

  stub.Reply(202, "{}");
  // The action suffix ":validate" belongs to the same segment as the name, and its colon goes out
  // unescaped.
  auto v = client->VolumeConfigurations->ValidateVolumeConfiguration(
      &volume_configurations::ValidateVolumeConfigurationParams().WithVolumeConfigurationName("cfg-a"));
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(stub.last().method, "POST");
  EXPECT_EQ(stub.last().path, "/v1/volumeconfigurations/cfg-a:validate");
  EXPECT_FALSE(stub.last().hasContentType) << "no body, no Content-Type";
  EXPECT_EQ(stub.last().body, "");
}

TEST_F(Binding, RequiredPathValuesThatLeaveTheirSegmentFailBeforeSending) {
  // An empty value would leave a hole in the path, and "." or ".." may be resolved away as a
  // relative step, so the request could reach another resource. The error has to name both the
  // operation and the parameter.
  for (const char* bad : {"", ".", ".."}) {
    auto r = client->Files->GetFile(&files::GetFileParams().WithFileID(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().message().find("getFile"), std::string::npos) << r.error().message();
    EXPECT_NE(r.error().message().find("fileId"), std::string::npos) << r.error().message();
  }
  // Without parameters there is no file id to put in the path, so this fails as well.
  auto none = client->Files->GetFile(nullptr);
  EXPECT_FALSE(none.ok());
  auto second = client->Folders->GetFolderSession(
      &folders::GetFolderSessionParams().WithFolderID("f1").WithSessionID(".."));
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().message().find("sessionId"), std::string::npos);
  // Covers all five calls above: the three bad ids, the null parameters and the bad second path
  // value.
  EXPECT_EQ(stub.requests(), 0);
}

TEST_F(Binding, BodiesGoOutAsJsonWithALineEnd) {
  stub.Reply(201, "{}");
  auto body = std::make_shared<models::CreateFileRequest>();
  body->Name = "S1_L001_R1_001.fastq.gz";
  body->VolumeName = "vol<1>";
  auto r = client->Files->CreateFile(&files::CreateFileParams().WithBody(body).WithUploadPartCount(12));
  ASSERT_TRUE(r.ok()) << r.error().message();
  Seen s = stub.last();
  // Fields that were not set are absent from the body, the angle brackets stay as they are, and
  // the text ends in a line feed.
  EXPECT_EQ(s.body, "{\"name\":\"S1_L001_R1_001.fastq.gz\",\"volumeName\":\"vol<1>\"}\n");
  EXPECT_EQ(s.contentType, "application/json");
  EXPECT_EQ(s.accept, "application/json");
  EXPECT_EQ(s.query, "uploadPartCount=12");

  // Null parameters are fine for an operation without required path values. The request then goes
  // out with no body and no Content-Type.
  r = client->Files->CreateFile(nullptr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(stub.last().hasContentType);
  EXPECT_EQ(stub.last().body, "");
}

TEST_F(Binding, ListedMediaTypesPickTheFirstOneServed) {
  stub.Reply(200, "{}");
  auto body = std::make_shared<models::FileArchiveRequest>();
  body->StorageTier = "DeepArchive";
  auto r = client->Files->ArchiveFile(&files::ArchiveFileParams().WithFileID("fil.1").WithBody(body));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(stub.last().contentType, "application/json");
  EXPECT_EQ(stub.last().path, "/v1/files/fil.1:archive");

  // A list no producer serves fails before sending, naming what is there.
  int before = stub.requests();
  // The option replaces the operation's own list of media types for this one call.
  runtime::ClientOption yamlOnly = [](runtime::ClientOperation& op) { op.consumesMediaTypes = {"application/x-ndjson"}; };
  r = client->Files->ArchiveFile(&files::ArchiveFileParams().WithFileID("fil.1"), nullptr, {yamlOnly});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "archiveFile: none of producers: [application/json application/octet-stream application/x-yaml "
            "application/xml text/csv text/html text/plain] registered. try application/x-ndjson");
  EXPECT_EQ(stub.requests(), before);
}

// Each default producer writes the body record in its own type, and the
// request says which.
TEST_F(Binding, EveryDefaultProducerWritesItsMediaType) {
  stub.Reply(200, "{}");
  auto body = std::make_shared<models::FileArchiveRequest>();
  body->StorageTier = "Deep<Archive> & \"cold\", slow";
  // The line feed is a separate ordinary literal, because a raw string would keep the backslash
  // and the letter as two characters.
  const std::string json = R"({"storageTier":"Deep<Archive> & \"cold\", slow"})" "\n";
  struct Case {
    std::string type;
    std::string body;
  } cases[] = {
      {"application/json", json},
      {"application/x-yaml", "\"storageTier\": \"Deep<Archive> & \\\"cold\\\", slow\"\n"},
      {"application/xml",
       "<FileArchiveRequest>\n  <storageTier>Deep&lt;Archive&gt; &amp; \"cold\", slow</storageTier>\n</FileArchiveRequest>\n"},
      {"text/plain", json},
      {"text/html", R"({"storageTier":"Deep\u003cArchive\u003e \u0026 \"cold\", slow"})" "\n"},
      {"text/csv", "storageTier\n\"Deep<Archive> & \"\"cold\"\", slow\"\n"},
      {"application/octet-stream", json},
  };
  for (const auto& c : cases) {
    // The lambda borrows c by reference, which holds because it is used only within this round of
    // the loop.
    runtime::ClientOption only = [&c](runtime::ClientOperation& op) { op.consumesMediaTypes = {c.type}; };
    auto r = client->Files->ArchiveFile(&files::ArchiveFileParams().WithFileID("fil.1").WithBody(body), nullptr, {only});
    ASSERT_TRUE(r.ok()) << c.type << ": " << r.error().message();
    EXPECT_EQ(stub.last().contentType, c.type);
    EXPECT_EQ(stub.last().body, c.body) << c.type;
  }
}

// Keys that are no XML names, lists and nested records in the XML form.
TEST_F(Binding, XmlBodiesNestAndRepeat) {
  stub.Reply(201, "{}");
  auto body = std::make_shared<models::CreateFolderRequest>();
  body->Name = "r2";
  body->ACL = std::vector<std::string>{"wid:a", "wid:b"};
  runtime::ClientOption xml = [](runtime::ClientOperation& op) { op.consumesMediaTypes = {"application/xml"}; };
  auto r = client->Folders->CreateFolder(&folders::CreateFolderParams().WithBody(body), nullptr, {xml});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string& sent = stub.last().body;
  EXPECT_TRUE(sent.starts_with("<CreateFolderRequest>\n")) << sent;
  // A list has no element of its own in the XML form. Each value repeats the field's element in
  // list order, indented by two spaces under the root.
  EXPECT_NE(sent.find("  <acl>wid:a</acl>\n  <acl>wid:b</acl>\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("  <name>r2</name>\n"), std::string::npos) << sent;
}

TEST_F(Binding, DeleteFileAcceptsItsThreeReplyTypes) {
  // A 204 has neither body nor media type, and the call must still count as a success.
  stub.Reply(204, "", "");
  auto r = client->Files->DeleteFile(&files::DeleteFileParams().WithFileID("fil.9"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(stub.last().method, "DELETE");
  EXPECT_EQ(stub.last().accept, "application/json, text/json, text/plain");
}

TEST_F(Binding, DeletePurgeFlag) {
  stub.Reply(202, "{}");
  // The optional separates three states: not set sends nothing, while false and true are both
  // written out.
  struct Case {
    std::optional<bool> purge;
    const char* query;
  };
  for (const auto& c : {Case{std::nullopt, ""}, Case{false, "purgeObjectStoreData=false"},
                        Case{true, "purgeObjectStoreData=true"}}) {
    volumes::DeleteVolumeParams p;
    p.VolumeID = "vol.3";
    p.PurgeObjectStoreData = c.purge;
    auto r = client->Volumes->DeleteVolume(&p);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(stub.last().query, c.query);
    EXPECT_EQ(stub.last().path, "/v1/volumes/vol.3");
  }
}

TEST_F(Binding, CredentialsComeOnlyFromTheAuthenticationWriter) {
  stub.Reply(200, "{}");
  runtime::AuthInfoWriter auth = [](runtime::ClientRequest& r, const runtime::Formats&) {
    r.SetHeaderParam("Authorization", "Bearer norvane-token");
    return base::Error();
  };
  auto r = client->Jobs->GetJob(&jobs::GetJobParams().WithJobID("job.1"), auth);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(stub.last().authorization, "Bearer norvane-token");
  // The same client is used again without a writer, and the header is gone. Credentials given to
  // one call are not carried over to the next.
  r = client->Jobs->GetJob(&jobs::GetJobParams().WithJobID("job.1"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(stub.last().authorization, "");
  // A writer that fails stops the call before it is sent.
  runtime::AuthInfoWriter broken = [](runtime::ClientRequest&, const runtime::Formats&) {
    return base::Error::New("no credentials");
  };
  int before = stub.requests();
  r = client->Jobs->GetJob(&jobs::GetJobParams().WithJobID("job.1"), broken);
  ASSERT_FALSE(r.ok());
  // The writer's own message is kept, with the operation's name put in front.
  EXPECT_EQ(r.error().message(), "getJob: no credentials");
  EXPECT_EQ(stub.requests(), before);
}

TEST(BindingTimeouts, TheRecordsTimeOutOrItsContextBoundTheExchange) {
  // A listener that takes each request and answers only once the test ends.
  cav::testing::Stall stall;
  httplib::Server never;
  // Matches each GET path and holds its handler until the stall is released, so the client never
  // gets an answer in time.
  never.Get(".*", [hold = stall.hold()](const httplib::Request&, httplib::Response& res) {
    hold.Wait();
    res.status = 200;
  });
  int port = never.bind_to_any_port("127.0.0.1");
  cav::testing::ServingThread serving(never);
  auto client = vdrtest::ClientFor("127.0.0.1:" + std::to_string(port));

  auto start = std::chrono::steady_clock::now();
  auto r = client->Jobs->GetJob(&jobs::GetJobParams().WithJobID("j").WithTimeout(std::chrono::milliseconds(200)));
  // (No ASSERT before the server is stopped: its thread must be joined.)
  EXPECT_FALSE(r.ok());
  // The EXPECT above does not stop the test, so error() is read only when the call really failed.
  auto timedOut = r.ok() ? nullptr : r.error().As<base::http::TransportError>();
  EXPECT_TRUE(timedOut != nullptr && timedOut->timedOut) << (r.ok() ? "" : r.error().message());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  base::Cancel cancel;
  // The cancel comes once the request is held at the server.
  std::thread trigger([&, before = stall.held()] {
    stall.AwaitHeld(before + 1);
    cancel.Trigger();
  });
  // The context alone bounds the call: the tiny time-out does not end it first.
  r = client->Jobs->GetJob(
      &jobs::GetJobParams().WithJobID("j").WithTimeout(std::chrono::milliseconds(1)).WithContext(&cancel));
  // The thread uses cancel and stall by reference and must be finished before they go. A
  // std::thread destroyed while still joinable would also end the whole program.
  trigger.join();
  EXPECT_FALSE(r.ok());
  auto cancelled = r.ok() ? nullptr : r.error().As<base::http::TransportError>();
  // The 1 ms limit is long past when the cancel arrives, so a failure marked as cancelled and not
  // as timed out shows that the context took the place of the time-out.
  EXPECT_TRUE(cancelled != nullptr && cancelled->cancelled && !cancelled->timedOut) << (r.ok() ? "" : r.error().message());
  // The held handlers have to be let go first, because stopping the server waits for their
  // threads.
  stall.Release();
  serving.Stop();
}

}  // namespace
}  // namespace cav::vdr
