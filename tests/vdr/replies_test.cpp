// How replies become results and errors, with exact replies from a stub of
// our own: declared and undeclared statuses, replies without body, decoding
// failures, media types and the texts of reply records.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "base/http.h"
#include "vdr/peers.h"

namespace cav::vdr {
namespace {

using vdrtest::Stub;

// "ok <record text>", "err <record text>" for an error carrying a reply
// record, or "fail <message>" for any other failure.
template <class T>
std::string Outcome(const base::Result<T>& r) {
  if (r.ok()) return "ok " + r->Error();
  const base::Error& err = r.error();
  if (auto* reply = err.As<runtime::Reply>()) {
    // An APIError may also be readable as a reply, but it stands for a success status that the
    // operation does not declare, so it is told apart here and reported as "fail".
    if (err.As<runtime::APIError>() == nullptr) return "err " + reply->Error();
  }
  return "fail " + err.message();
}

class Replies : public ::testing::Test {
 protected:
  // Declared before client, whose initializer needs the stub's address. Members are built in this
  // order, so swapping the two would read a stub that does not exist yet.
  Stub stub;
  std::shared_ptr<Valdrin> client = vdrtest::ClientFor(stub.host());
};

// The 1.0 has to reappear as 1.0 in the record texts below; read as a number and printed again, it
// could become 1.
const char* kError = R"({"code":"NotFound","message":"no such thing","details":[{"hint":1.0}]})";

TEST_F(Replies, StatusesMapToTheirRecords) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::function<std::string()> call;
    std::string expected;  // the outcome's beginning
  };
  // The lambda returns a copy, which its caller keeps in a local to have an address to pass. The
  // other cases take the address of a With chain directly: the chain refers to a temporary that
  // lives until the whole call expression ends.
  auto fileId = [] { return files::GetFileParams().WithFileID("fil.1"); };
  // A status the operation declares gives its own record, such as getFileNotFound for 404. Another
  // status gives the default record, which prints the status it met: 500 on the same call reads
  // "[500] getFile default". ListFiles declares no 404, so the same reply becomes "listFiles
  // default" there. Records declared without a body ignore what was sent, so HTML under a JSON
  // type is no failure, and an empty body leaves an empty payload.
  std::vector<Case> cases = {
      {"declared error", 404, kError, [&] { auto p = fileId(); return Outcome(client->Files->GetFile(&p)); },
       "err [GET /v1/files/{fileId}][404] getFileNotFound  &{Code:NotFound Details:[{\"hint\":1.0}] Message:no such thing}"},
      {"declared error with an empty body", 404, "",
       [&] { auto p = fileId(); return Outcome(client->Files->GetFile(&p)); },
       "err [GET /v1/files/{fileId}][404] getFileNotFound  &{Code: Details:[] Message:}"},
      {"undeclared error", 404, kError, [&] { return Outcome(client->Files->ListFiles(nullptr)); },
       "err [GET /v1/files][404] listFiles default  &{Code:NotFound"},
      {"server error", 500, kError, [&] { auto p = fileId(); return Outcome(client->Files->GetFile(&p)); },
       "err [GET /v1/files/{fileId}][500] getFile default  &{Code:NotFound"},
      {"undeclared status decodes the body", 400, R"({"code":"Bad"})",
       [&] { return Outcome(client->Files->ArchiveFile(&files::ArchiveFileParams().WithFileID("f"))); },
       "err [POST /v1/files/{fileId}:archive][400] archiveFile default  &{Code:Bad Details:[] Message:}"},
      {"error declared without body", 400, "<html>oops</html>",
       [&] { return Outcome(client->Folders->GetFolderJob(&folders::GetFolderJobParams().WithFolderID("f").WithJobID("j"))); },
       "err [GET /v1/folders/{folderId}/jobs/{jobId}][400] getFolderJobBadRequest "},
      {"default without body", 400, "<html>oops</html>",
       [&] { return Outcome(client->Folders->ArchiveFolder(&folders::ArchiveFolderParams().WithFolderID("f"))); },
       "err [POST /v1/folders/{folderId}:archive][400] archiveFolder default "},
      {"declared server error", 500, kError,
       [&] { return Outcome(client->Folders->CopyFolder(&folders::CopyFolderParams().WithFolderID("f"))); },
       "err [POST /v1/folders/{folderId}:copy][500] copyFolderInternalServerError  &{Code:NotFound"},
      {"conflict declared", 409, kError,
       [&] { return Outcome(client->Volumes->DeleteVolume(&volumes::DeleteVolumeParams().WithVolumeID("v"))); },
       "err [DELETE /v1/volumes/{volumeId}][409] deleteVolumeConflict  &{"},
      {"conflict undeclared", 409, kError,
       [&] {
         // Deleting a volume has a conflict record of its own, but this operation has none, so the
         // same 409 falls to the default record.
         return Outcome(client->VolumeConfigurations->DeleteVolumeConfiguration(
             &volume_configurations::DeleteVolumeConfigurationParams().WithVolumeConfigurationName("c")));
       },
       "err [DELETE /v1/volumeconfigurations/{volumeConfigurationName}][409] deleteVolumeConfiguration default  &{"},
      {"list not found declared", 404, kError,
       [&] { return Outcome(client->VolumeConfigurations->ListVolumeConfigurations(nullptr)); },
       "err [GET /v1/volumeconfigurations][404] listVolumeConfigurationsNotFound  &{"},
      {"list not found undeclared", 404, kError, [&] { return Outcome(client->Volumes->ListVolumes(nullptr)); },
       "err [GET /v1/volumes][404] listVolumes default  &{"},
      {"folder not found", 404, kError,
       [&] { return Outcome(client->Folders->GetFolder(&folders::GetFolderParams().WithFolderID("f"))); },
       "err [GET /v1/folders/{folderId}][404] getFolderNotFound  &{"},
      {"empty body leaves an empty payload", 200, "",
       [&] { auto p = fileId(); return Outcome(client->Files->GetFile(&p)); },
       "ok [GET /v1/files/{fileId}][200] getFileOK  &{ArchiveStatus: CreatedBy:"},
      {"job of a folder copy", 202, R"({"id":"job.7","progressStatus":"Pending","operationType":"FolderCopy"})",
       [&] { return Outcome(client->Folders->CopyFolder(&folders::CopyFolderParams().WithFolderID("f"))); },
       "ok [POST /v1/folders/{folderId}:copy][202] copyFolderAccepted  &{CreatedBy: ID:job.7 OperationParameters:<nil> OperationType:FolderCopy"},
      {"a job read by id is a job", 200, R"({"id":"job.8","progressStatus":"Completed"})",
       [&] { return Outcome(client->Jobs->GetJob(&jobs::GetJobParams().WithJobID("job.8"))); },
       "ok [GET /v1/jobs/{jobId}][200] getJobOK  &{CreatedBy: ID:job.8 OperationParameters:<nil> OperationType: ParentFolderUrn: ProgressStatus:Completed"},
      {"volume of a deleted configuration", 202, R"({"id":"vol.2","rootFolderId":"fol.0","onlineStatus":"Ok"})",
       [&] {
         return Outcome(client->VolumeConfigurations->DeleteVolumeConfiguration(
             &volume_configurations::DeleteVolumeConfigurationParams().WithVolumeConfigurationName("c")));
       },
       "ok [DELETE /v1/volumeconfigurations/{volumeConfigurationName}][202] deleteVolumeConfigurationAccepted  &{CreatedBy: ID:vol.2"},
      {"new volume", 201, R"({"id":"vol.3","importSessionId":"ses.1"})",
       [&] { return Outcome(client->Volumes->CreateVolume(nullptr)); },
       "ok [POST /v1/volumes][201] createVolumeCreated  &{CreatedBy: ID:vol.3 ImportSessionID:ses.1"},
      {"unarchived file", 202, R"({"id":"fil.2","status":"Unarchiving"})",
       [&] { return Outcome(client->Files->UnarchiveFile(&files::UnarchiveFileParams().WithFileID("fil.2"))); },
       "ok [POST /v1/files/{fileId}:unarchive][202] unarchiveFileAccepted  &{ArchiveStatus: CreatedBy: ETag: Format: FormatEdam: ID:fil.2"},
  };
  for (const auto& c : cases) {
    stub.Reply(c.status, c.body);
    std::string got = c.call();
    // Only the beginning is compared, because the text of a record goes on through its other
    // fields. substr stops at the end of the string, so an outcome shorter than expected simply
    // compares unequal.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << "\n got: " << got;
  }
}

TEST_F(Replies, UndeclaredSuccessIsAnError) {
  stub.Reply(200, kError);
  // Deleting a file declares 204 as its success. A 200 is therefore an APIError even though its
  // body decodes; the error holds the default record, so the caller can still read what came.
  auto r = client->Files->DeleteFile(&files::DeleteFileParams().WithFileID("fil.1"));
  ASSERT_FALSE(r.ok());
  const auto* api = r.error().As<runtime::APIError>();
  ASSERT_NE(api, nullptr) << r.error().message();
  EXPECT_EQ(api->code, 200);
  EXPECT_EQ(api->operationName, "deleteFile");
  auto* record = dynamic_cast<const files::DeleteFileDefault*>(api->response.get());
  ASSERT_NE(record, nullptr);
  // Two different codes: Code() is the HTTP status, Payload->Code the text the service put in its
  // body.
  EXPECT_EQ(record->Code(), 200);
  EXPECT_EQ(record->Payload->Code, "NotFound");
  EXPECT_EQ(r.error().message(),
            "unexpected success response: content available as default response in error (status 200): "
            "'[DELETE /v1/files/{fileId}][200] deleteFile default  &{Code:NotFound Details:[{\"hint\":1.0}] "
            "Message:no such thing}'");

  // The default record of ArchiveFolder takes no body, so text that is not JSON cannot turn this
  // into a decoding failure; the outcome is still the APIError.
  stub.Reply(200, "not json at all");
  auto a = client->Folders->ArchiveFolder(&folders::ArchiveFolderParams().WithFolderID("f"));
  ASSERT_FALSE(a.ok());
  ASSERT_NE(a.error().As<runtime::APIError>(), nullptr) << a.error().message();
  EXPECT_NE(dynamic_cast<const folders::ArchiveFolderDefault*>(a.error().As<runtime::APIError>()->response.get()),
            nullptr);

  stub.Reply(204, "", "");
  auto d = client->Files->DeleteFile(&files::DeleteFileParams().WithFileID("fil.1"));
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d->Error(), "[DELETE /v1/files/{fileId}][204] deleteFileNoContent ");
}

TEST_F(Replies, CompletingASessionGivesExactlyOneResult) {
  // The result has one slot for each declared success. 200 fills OK, 202 fills Accepted, and the
  // other slot stays empty, so a caller must look before dereferencing.
  auto call = [&] {
    return client->Folders->CompleteFolderSession(
        &folders::CompleteFolderSessionParams().WithFolderID("fol.1").WithSessionID("ses.1"));
  };
  stub.Reply(200, R"({"id":"ses.1","status":"Completed"})");
  auto r = call();
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(r->OK.has_value());
  EXPECT_FALSE(r->Accepted.has_value());
  EXPECT_EQ(r->OK->Payload->Status, "Completed");

  stub.Reply(202, R"({"id":"ses.1","status":"Closed"})");
  r = call();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->OK.has_value());
  ASSERT_TRUE(r->Accepted.has_value());
  EXPECT_EQ(r->Accepted->Payload->Status, "Closed");

  // 204 is a success for deleting a file but is not declared here. Neither slot could hold it, so
  // the call fails with an APIError.
  stub.Reply(204, "", "");
  r = call();
  ASSERT_FALSE(r.ok());
  ASSERT_NE(r.error().As<runtime::APIError>(), nullptr);
  EXPECT_EQ(r.error().As<runtime::APIError>()->code, 204);
}

TEST_F(Replies, BadBodiesAreErrorsNamingTheOperationAndField) {
  struct Case {
    int status;
    std::string contentType;
    std::string body;
    std::string expected;
  };
  // The message goes from the operation to the status, the record and the quoted field path. A
  // body that is no object at all has no field to name. The 404 is read as ErrorResponse, so
  // broken text there fails under that name. The last two fail on the media type itself: text/html
  // has no consumer and "garbage" has no slash, so neither status nor record is named.
  const Case cases[] = {
      {200, "application/json", R"({"sizeInBytes":"12 GB"})",
       "getFile: reading the 200 reply: decoding FileResponse: \"sizeInBytes\": expected a 64-bit integer, got a string"},
      {200, "application/json", R"({"timeCreated":"last Tuesday"})",
       "getFile: reading the 200 reply: decoding FileResponse: \"timeCreated\": \"last Tuesday\" is not a date-time"},
      {200, "application/json", R"({"lifeCycle":{"timeToBeDeleted":"2024-05-01"}})",
       "getFile: reading the 200 reply: decoding FileResponse: \"lifeCycle.timeToBeDeleted\": \"2024-05-01\" is not a date-time"},
      {200, "application/json", R"({"inheritedAcl":"grp"})",
       "getFile: reading the 200 reply: decoding FileResponse: \"inheritedAcl\": expected an array of strings, got a string"},
      {200, "application/json", "[1,2]",
       "getFile: reading the 200 reply: decoding FileResponse: expected an object, got an array"},
      {404, "application/json", "<html>not found</html>",
       "getFile: reading the 404 reply: decoding ErrorResponse: invalid JSON at offset 0"},
      {200, "text/html", "<html></html>", "getFile: no consumer: \"text/html\""},
      {200, "garbage", "{}", "getFile: parse content type: mime: expected slash after first token"},
  };
  for (const auto& c : cases) {
    stub.Reply(c.status, c.body, c.contentType);
    auto r = client->Files->GetFile(&files::GetFileParams().WithFileID("fil.1"));
    ASSERT_FALSE(r.ok()) << c.body;
    // A record that could not be read must not pass for a reply: As<runtime::Reply> gives null, so
    // code looking for a typed error reply finds only the decoding failure.
    EXPECT_EQ(r.error().As<runtime::Reply>(), nullptr) << "the reply record is dropped: " << c.body;
    EXPECT_EQ(r.error().message().substr(0, c.expected.size()), c.expected) << r.error().message();
  }
}

// A huge value that cannot be read reaches the message cut.
TEST_F(Replies, HugeValuesThatCannotBeReadReachTheMessageCut) {
  // Each body below carries a run of 100000 characters along a different path into the message: an
  // integer far out of range, a number with a huge exponent, and a text that is no date-time.
  const std::string digits(100000, '9'), text(100000, 'x');
  struct Case {
    std::string body;
    std::string expected;  // the message's start
  } cases[] = {
      {"{\"sizeInBytes\":" + digits + "}",
       "getFile: reading the 200 reply: decoding FileResponse: \"sizeInBytes\": 999"},
      {"{\"sizeInBytes\":1e" + digits + "}",
       "getFile: reading the 200 reply: decoding FileResponse: \"sizeInBytes\": expected a 64-bit integer, got the number 1e999"},
      {"{\"timeCreated\":\"" + text + "\"}",
       "getFile: reading the 200 reply: decoding FileResponse: \"timeCreated\": \"xxx"},
  };
  for (const auto& c : cases) {
    stub.Reply(200, c.body, "application/json");
    auto r = client->Files->GetFile(&files::GetFileParams().WithFileID("fil.1"));
    ASSERT_FALSE(r.ok()) << c.expected;
    const std::string& m = r.error().message();
    // Twice the limit leaves room for the words in front of the value and for the note about the
    // cut, which come on top of the shortened text.
    EXPECT_LT(m.size(), 2 * base::http::kReplyTextLimit) << c.expected;
    EXPECT_EQ(m.substr(0, c.expected.size()), c.expected) << m.substr(0, 200);
    // The note shows that the value was cut and not just dropped. Failure output is held to 200
    // characters so that a failing run stays readable.
    EXPECT_NE(m.find("more bytes left out)"), std::string::npos) << m.substr(0, 200);
  }
}

// An error reply typed text/plain still gives its typed record: JSON text is
// read as JSON, other text is what the service said.
TEST_F(Replies, TextErrorRepliesGiveTheirTypedRecords) {
  // The newline that ends the first body is not in Message. kError is valid JSON, so it fills the
  // fields despite its text type, and the empty body leaves them empty. 503 is not declared and
  // takes the default record, which receives the text in the same way.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {404, "file fil.9 is gone\n",
       "err [DELETE /v1/files/{fileId}][404] deleteFileNotFound  &{Code: Details:[] Message:file fil.9 is gone}"},
      {404, kError,
       "err [DELETE /v1/files/{fileId}][404] deleteFileNotFound  &{Code:NotFound Details:[{\"hint\":1.0}] Message:no such thing}"},
      {400, "", "err [DELETE /v1/files/{fileId}][400] deleteFileBadRequest  &{Code: Details:[] Message:}"},
      {503, "busy", "err [DELETE /v1/files/{fileId}][503] deleteFile default  &{Code: Details:[] Message:busy}"},
  };
  for (const auto& c : cases) {
    // The charset parameter must not keep text/plain from being recognised. The outcome is
    // compared whole here, so nothing may follow the record.
    stub.Reply(c.status, c.body, "text/plain; charset=utf-8");
    EXPECT_EQ(Outcome(client->Files->DeleteFile(&files::DeleteFileParams().WithFileID("fil.9"))), c.expected);
  }
  // A success record has no place for free text.
  stub.Reply(200, "hello", "text/plain");
  EXPECT_EQ(Outcome(client->Files->GetFile(&files::GetFileParams().WithFileID("fil.1"))),
            "fail getFile: reading the 200 reply: a text reply cannot be read into FileResponse");
}

TEST_F(Replies, UnknownValuesAndMissingFieldsAreLeftToValidation) {
  // Reading takes any enumeration text and skips unknown keys; Validate then
  // names the offending fields.
  stub.Reply(200, R"({"id":"vc.1","onlineStatus":"Sleeping","objectStoreSettings":{"secretId":"s"},"brandNew":{"x":1}})");
  auto r = client->VolumeConfigurations->GetVolumeConfiguration(
      &volume_configurations::GetVolumeConfigurationParams().WithVolumeConfigurationName("cfg-1"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  base::Error err = r->Payload->Validate();
  ASSERT_TRUE(err);
  // objectStoreSettings holds a secretId but no awsS3, which makes a nested list. That list prints
  // its own heading inside the outer one, hence the words appear twice. The unknown status follows
  // in field order, with the allowed values named.
  EXPECT_EQ(err.message(),
            "validation failure list: validation failure list: awsS3 in body is required; "
            "onlineStatus in body should be one of [Initializing Ok Error]");
}

TEST_F(Replies, SecretsNeverReachErrorTexts) {
  stub.Reply(201, R"({"id":"fil.5","objectStoreAccess":{"awsS3TemporaryUploadCredentials":{
      "access_Key_Id":"AKIDNORVANE7","secret_Access_Key":"wJal/secret","session_Token":"FQo-token",
      "serverSideEncryptionKey":"sse-key-1","bucketName":"norvane-uploads"},
      "awsS3PresignedUrlForUpload":{"singlePartUrl":"https://store.example/u?X-Sig=abc","multipartTemplate":"https://store.example/p?n={n}&sig=def",
      "multipartSignatures":[{"part":1,"signature":"sig-part-1"}]}}})");
  auto r = client->Files->CreateFile(nullptr);
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::string text = r->Error();
  // Presigned URLs count as secrets, since whoever holds one can upload with it; the signatures in
  // their queries must not show, nor those of the single parts.
  for (const char* secret : {"AKIDNORVANE7", "wJal/secret", "FQo-token", "sse-key-1", "X-Sig=abc", "sig=def",
                             "sig-part-1"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
  // Shows that the nested record is printed and not left out as a whole, in which case the loop
  // above would pass for nothing.
  EXPECT_NE(text.find("norvane-uploads"), std::string::npos) << text;
  auto json = r->Payload->MarshalBinary();
  ASSERT_TRUE(json.ok());
  EXPECT_NE(json->find("wJal/secret"), std::string::npos) << "JSON forms stay whole";
}

TEST(RepliesTransport, ConnectionFailuresNameTheOperation) {
  int port;
  {
    // The stub lives only for this block. It supplies a port that could be bound, and when it goes
    // the port closes, so that the connection below is refused.
    Stub gone;
    port = std::stoi(gone.host().substr(gone.host().find(':') + 1));
  }
  auto client = vdrtest::ClientFor("127.0.0.1:" + std::to_string(port));
  auto r = client->Volumes->GetVolume(&volumes::GetVolumeParams().WithVolumeID("vol.1").WithTenantID("t?x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("getVolume: GET http://127.0.0.1:", 0), 0u) << r.error().message();
  EXPECT_EQ(r.error().message().find("tenantId"), std::string::npos) << "no query in error texts";
}

// A loopback port that is bound and never listens, so that every connection
// to it is refused while this lives.
class RefusingPort {
 public:
  // sin_port stays 0, so the kernel picks the port. If a step fails, port_ keeps 0, which the test
  // checks before it goes on.
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() {
    // Holding the socket open until here keeps other programs from taking the port and answering
    // on it.
    if (fd_ >= 0) ::close(fd_);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The operation's name, then the request once, then why it failed.
TEST(RepliesTransport, AConnectionFailureNamesTheRequestOnce) {
  RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  auto client = vdrtest::ClientFor(refusing.host());
  const std::string base = "http://" + refusing.host();
  struct Case {
    std::string request;  // "METHOD URL" as the message names it
    std::function<base::Error()> call;
  };
  std::vector<Case> cases = {
      {"getFile: GET " + base + "/v1/files/f",
       [&] { return client->Files->GetFile(&files::GetFileParams().WithFileID("f")).error(); }},
      {"getVolume: GET " + base + "/v1/volumes/vol.1",
       [&] {
         // The tenant goes into the query, which the expected URL lacks. The check below wants ":
         // " right after the URL, so a query in the message would fail it.
         return client->Volumes->GetVolume(&volumes::GetVolumeParams().WithVolumeID("vol.1").WithTenantID("t?x"))
             .error();
       }},
      {"archiveFile: POST " + base + "/v1/files/f:archive",
       [&] { return client->Files->ArchiveFile(&files::ArchiveFileParams().WithFileID("f")).error(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    base::Error err = c.call();
    ASSERT_TRUE(err);
    const std::string& m = err.message();
    EXPECT_EQ(m.rfind(c.request + ": ", 0), 0u) << m;
    // The first space follows the operation's name, so "getFile: GET URL" gives "GET URL". What is
    // counted is thus the method together with the URL, which would be found twice if both the
    // transport and the HTTP client named the request.
    const std::string url = c.request.substr(c.request.find(' ') + 1);
    EXPECT_EQ(Occurrences(m, url), 1u) << m;
    EXPECT_GT(m.size(), c.request.size() + 2) << "the transport's reason follows: " << m;
    // Two separators in a row would mean that an empty part was joined into the message.
    EXPECT_EQ(m.find(": : "), std::string::npos) << m;
  }
}

// An HTTP client of another kind whose failures do not name the request:
// the transport names it in front, once.
TEST(RepliesTransport, AFailureThatDoesNotNameTheRequestIsGivenIt) {
  struct Failing : base::http::Client {
    // The failure text is a field so that one client can fail differently in each case. The
    // transport shares this same object, so a change takes effect at the next call.
    std::string text;
    base::Result<base::http::Response> Do(const base::http::Request&) override { return base::Error::New(text); }
  };
  auto failing = std::make_shared<Failing>();
  // The base path "/" and the operation's path join with a single slash in the URLs expected
  // below.
  auto transport = std::make_shared<runtime::Transport>("files.invalid", "/", std::vector<std::string>{"http"}, failing);
  auto client = New(transport, nullptr);
  // A text that already opens with this request is left alone. The last case is the subtle one:
  // files/f is the beginning of files/fx, so a bare prefix test would take the other request for
  // this one and leave the real one unnamed.
  struct Case {
    std::string clientText;
    std::string expected;
  } cases[] = {
      {"no route to the store", "getFile: GET http://files.invalid/v1/files/f: no route to the store"},
      {"GET http://files.invalid/v1/files/f: reset by peer", "getFile: GET http://files.invalid/v1/files/f: reset by peer"},
      // Another request's name is no name of this one.
      {"GET http://files.invalid/v1/files/g: reset by peer",
       "getFile: GET http://files.invalid/v1/files/f: GET http://files.invalid/v1/files/g: reset by peer"},
      {"GET http://files.invalid/v1/files/fx: reset by peer",
       "getFile: GET http://files.invalid/v1/files/f: GET http://files.invalid/v1/files/fx: reset by peer"},
  };
  for (const auto& c : cases) {
    failing->text = c.clientText;
    auto r = client->Files->GetFile(&files::GetFileParams().WithFileID("f"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace cav::vdr
