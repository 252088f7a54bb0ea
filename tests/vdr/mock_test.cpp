// Every operation against the mock server that serves the service's
// interface document: it refuses any request whose path, query, headers or
// body break the document, and answers with replies shaped by it.
#include <gtest/gtest.h>

#include <functional>

#include "vdr/peers.h"

namespace cav::vdr {
namespace {

// One mock server serves the whole suite: it is created before the first test and deleted after
// the last, while each test gets a client of its own. The tests must therefore not rely on
// anything an earlier request left behind on the server.
class Mock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new vdrtest::MockServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // The server starts outside any single test, so each test checks that it came up. If it did
    // not, the body is skipped and the reason is printed.
    ASSERT_TRUE(server->ok()) << server->failure();
    client = vdrtest::ClientFor(server->host());
  }

  static vdrtest::MockServer* server;
  std::shared_ptr<Valdrin> client;
};

// A static data member that is not inline needs this definition outside the class. It stays null
// until SetUpTestSuite runs.
vdrtest::MockServer* Mock::server = nullptr;

// Asks the mock server for a given status.
runtime::AuthInfoWriter Prefer(int status) {
  // The authentication writer serves as a hook for setting a header on a single call, so
  // Prefer(404) sends "Prefer: code=404". The status is captured by value because the writer is
  // used after this function has returned.
  return [status](runtime::ClientRequest& r, const runtime::Formats&) {
    r.SetHeaderParam("Prefer", "code=" + std::to_string(status));
    return base::Error();
  };
}

// Nothing, or why the call or the validation of its payload failed.
template <class T>
std::string Check(const base::Result<T>& r) {
  // The checks go from the outside in: the call, the presence of a payload, then its content. Each
  // step relies on the one before, since a failed result has no payload to ask for and a null
  // payload cannot be validated.
  if (!r.ok()) return r.error().message();
  auto payload = r->GetPayload();
  if (!payload) return "no payload";
  if (base::Error err = payload->Validate()) return "payload does not validate: " + err.message();
  return "";
}

TEST_F(Mock, EveryOperationIsAcceptedAndItsReplyReadsAndValidates) {
  auto archive = std::make_shared<models::FileArchiveRequest>();
  archive->StorageTier = "Archive";
  auto complete = std::make_shared<models::FileUploadCompleteRequest>();
  complete->MultipartUploadID = "mpu-1";
  // The double quotes are part of the tag's own text, so they are escaped here and have to be
  // escaped once more in the JSON body.
  complete->PartEtags.push_back({"\"e1\"", 1});
  auto newFile = std::make_shared<models::CreateFileRequest>();
  newFile->Name = "S1_L001_R1_001.fastq.gz";
  newFile->FolderPath = "/runs/r1/";
  // Metadata is handed over as JSON text and not built field by field, so a number can be written
  // as 1.50 with its trailing zero.
  newFile->Metadata.text = R"({"lane":1,"yield":1.50})";
  auto update = std::make_shared<models::UpdateFileRequest>();
  // The life cycle is optional and starts out empty. emplace creates it and returns a reference,
  // so the field can be set in the same expression.
  update->LifeCycle.emplace().TimeToBeArchived = runtime::ParseDateTime("2027-01-01T00:00:00Z").value();
  auto unarchive = std::make_shared<models::FileUnarchiveRequest>();
  unarchive->RestoreSpeed = "Standard";
  auto folderArchive = std::make_shared<models::FolderArchiveRequest>();
  folderArchive->StorageTier = "DeepArchive";
  auto session = std::make_shared<models::CompleteSessionRequest>();
  session->ExpectedSessionFileCount = 3;
  auto copy = std::make_shared<models::FolderCopyRequest>();
  copy->TargetParentFolderID = "fol.2";
  copy->DestinationFolderName = "copy-of-r1";
  auto newFolder = std::make_shared<models::CreateFolderRequest>();
  newFolder->Name = "r2";
  newFolder->ACL = std::vector<std::string>{"wid:norvane-lab"};
  auto folderUpdate = std::make_shared<models::FolderUpdateRequest>();
  // Marks the list as present without putting any value in it, which differs from leaving the
  // field untouched.
  folderUpdate->ACL.MarkPresent();
  auto unarchiveFolder = std::make_shared<models::FolderUnarchiveRequest>();
  unarchiveFolder->RestoreSpeed = "Bulk";
  auto newConfig = std::make_shared<models::CreateVolumeConfigurationRequest>();
  newConfig->Name = "cfg-norvane";
  // Two optional levels are nested here, and each needs its own emplace before the bucket name has
  // a place to go.
  newConfig->ObjectStoreSettings.emplace().AwsS3.emplace().BucketName = "norvane-bucket";
  auto newVolume = std::make_shared<models::CreateVolumeRequest>();
  newVolume->Name = "vol-norvane";
  newVolume->RootKeyPrefix = "data/";
  newVolume->LifeCycle.emplace().GracePeriodEndAction = "Archive";

  struct Case {
    const char* id;
    // Returns an empty string on success and otherwise the reason for the failure. The lambdas
    // capture the bodies above by reference and run only in the loop at the end, so they must not
    // outlive this test.
    std::function<std::string()> call;
  };
  const Case cases[] = {
      {"archiveFile",
       [&] { return Check(client->Files->ArchiveFile(&files::ArchiveFileParams().WithFileID("fil.1").WithBody(archive))); }},
      {"completeFileUpload",
       [&] {
         return Check(client->Files->CompleteFileUpload(
             &files::CompleteFileUploadParams().WithFileID("fil.1").WithBody(complete)));
       }},
      {"createFile",
       [&] {
         return Check(client->Files->CreateFile(
             &files::CreateFileParams().WithBody(newFile).WithInclude("objectStoreAccess").WithUploadPartCount(4)));
       }},
      {"deleteFile",
       [&] {
         // A successful delete has no payload to validate, so Check does not fit and only the
         // call's own outcome counts.
         auto r = client->Files->DeleteFile(&files::DeleteFileParams().WithFileID("fil.1"));
         return r.ok() ? std::string() : r.error().message();
       }},
      {"getFile",
       [&] {
         return Check(client->Files->GetFile(&files::GetFileParams()
                                                  .WithFileID("fil.1")
                                                  .WithIncludeVolumeMetadata(true)
                                                  .WithMetadataInclude("lane")
                                                  .WithMetadataExclude("yield")
                                                  .WithPresignedURLMode("Browser")
                                                  .WithTenantID("ten.1")));
       }},
      {"listFiles",
       [&] {
         // Combines texts, flags, a number and lists in one query. One volume name contains a
         // comma, the character that also joins the values of a list.
         return Check(client->Files->ListFiles(&files::ListFilesParams()
                                                    .WithArchiveStatus("None")
                                                    .WithIsUploaded(false)
                                                    .WithPageSize(50)
                                                    .WithPageToken("tok")
                                                    .WithPath(std::vector<std::string>{"/runs/a/", "/runs/b/"})
                                                    .WithRecursive(true)
                                                    .WithVolumeID(std::vector<std::string>{"vol.1"})
                                                    .WithVolumeName(std::vector<std::string>{"v a", "v,b"})));
       }},
      {"unarchiveFile",
       [&] {
         return Check(client->Files->UnarchiveFile(&files::UnarchiveFileParams().WithFileID("fil.1").WithBody(unarchive)));
       }},
      {"updateFile",
       [&] {
         return Check(client->Files->UpdateFile(
             &files::UpdateFileParams().WithFileID("fil.1").WithBody(update).WithUploadPartCount(2)));
       }},
      {"getJob", [&] { return Check(client->Jobs->GetJob(&jobs::GetJobParams().WithJobID("job.1").WithTenantID("t"))); }},
      {"archiveFolder",
       [&] {
         return Check(client->Folders->ArchiveFolder(
             &folders::ArchiveFolderParams().WithFolderID("fol.1").WithBody(folderArchive)));
       }},
      {"completeFolderSession",
       [&] {
         // This operation has two kinds of success, and the result holds one record for each. The
         // one that is set is wrapped in a new Result, so that Check can treat it like any other
         // reply. Reading Accepted relies on it being set whenever OK is empty.
         auto r = client->Folders->CompleteFolderSession(
             &folders::CompleteFolderSessionParams().WithFolderID("fol.1").WithSessionID("ses.1").WithBody(session));
         if (!r.ok()) return r.error().message();
         return r->OK ? Check(base::Result<folders::CompleteFolderSessionOK>(*r->OK))
                      : Check(base::Result<folders::CompleteFolderSessionAccepted>(*r->Accepted));
       }},
      {"copyFolder",
       [&] {
         return Check(client->Folders->CopyFolder(
             &folders::CopyFolderParams().WithFolderID("fol.1").WithBody(copy).WithTenantID("t")));
       }},
      {"createFolder",
       [&] { return Check(client->Folders->CreateFolder(&folders::CreateFolderParams().WithBody(newFolder))); }},
      {"deleteFolder",
       [&] { return Check(client->Folders->DeleteFolder(&folders::DeleteFolderParams().WithFolderID("fol.1"))); }},
      {"getFolder",
       [&] {
         return Check(client->Folders->GetFolder(
             &folders::GetFolderParams().WithFolderID("fol.1").WithIncludeVolumeMetadata(false)));
       }},
      {"getFolderJob",
       [&] {
         return Check(client->Folders->GetFolderJob(&folders::GetFolderJobParams().WithFolderID("fol.1").WithJobID("j")));
       }},
      {"getFolderSession",
       [&] {
         return Check(client->Folders->GetFolderSession(
             &folders::GetFolderSessionParams().WithFolderID("fol.1").WithSessionID("ses.1")));
       }},
      {"listFolders",
       [&] {
         // False and a page size of zero are deliberate values here and not the same as leaving
         // the parameter out, so the mock has to accept them as well.
         return Check(client->Folders->ListFolders(&folders::ListFoldersParams()
                                                        .WithAcls(std::vector<std::string>{"a", "b"})
                                                        .WithJobStatuses("None")
                                                        .WithPath(std::vector<std::string>{"/x/"})
                                                        .WithRecursive(false)
                                                        .WithPageSize(0)));
       }},
      {"unarchiveFolder",
       [&] {
         return Check(client->Folders->UnarchiveFolder(
             &folders::UnarchiveFolderParams().WithFolderID("fol.1").WithBody(unarchiveFolder)));
       }},
      {"updateFolder",
       [&] {
         return Check(client->Folders->UpdateFolder(
             &folders::UpdateFolderParams().WithFolderID("fol.1").WithBody(folderUpdate).WithInclude("acl")));
       }},
      {"createVolumeConfiguration",
       [&] {
         return Check(client->VolumeConfigurations->CreateVolumeConfiguration(
             &volume_configurations::CreateVolumeConfigurationParams().WithBody(newConfig)));
       }},
      {"deleteVolumeConfiguration",
       [&] {
         // A volume configuration is addressed by its name in the path, whereas files, folders and
         // volumes go by their ids.
         return Check(client->VolumeConfigurations->DeleteVolumeConfiguration(
             &volume_configurations::DeleteVolumeConfigurationParams().WithVolumeConfigurationName("cfg-norvane")));
       }},
      {"getVolumeConfiguration",
       [&] {
         return Check(client->VolumeConfigurations->GetVolumeConfiguration(
             &volume_configurations::GetVolumeConfigurationParams().WithVolumeConfigurationName("cfg-norvane")));
       }},
      {"listVolumeConfigurations",
       [&] {
         return Check(client->VolumeConfigurations->ListVolumeConfigurations(
             &volume_configurations::ListVolumeConfigurationsParams().WithOnlineStatus("Ok").WithPageSize(10)));
       }},
      {"validateVolumeConfiguration",
       [&] {
         return Check(client->VolumeConfigurations->ValidateVolumeConfiguration(
             &volume_configurations::ValidateVolumeConfigurationParams().WithVolumeConfigurationName("cfg-norvane")));
       }},
      {"createVolume",
       [&] {
         return Check(client->Volumes->CreateVolume(&volumes::CreateVolumeParams().WithBody(newVolume).WithInclude("x")));
       }},
      {"deleteVolume",
       [&] {
         return Check(client->Volumes->DeleteVolume(
             &volumes::DeleteVolumeParams().WithVolumeID("vol.1").WithPurgeObjectStoreData(true)));
       }},
      {"getVolume",
       [&] {
         return Check(client->Volumes->GetVolume(
             &volumes::GetVolumeParams().WithVolumeID("vol.1").WithMetadataInclude("a").WithTenantID("t")));
       }},
      {"listVolumes",
       [&] {
         return Check(client->Volumes->ListVolumes(
             &volumes::ListVolumesParams().WithVolumeConfigurationName("cfg-norvane").WithPageToken("p")));
       }},
  };
  // Guards the table against a row lost by accident. A new operation needs both a row here and a
  // higher number.
  EXPECT_EQ(std::size(cases), 29u);
  for (const auto& c : cases) {
    // An EXPECT lets the remaining operations run after a failure. Comparing with the empty string
    // prints the reason next to the operation's id.
    EXPECT_EQ(c.call(), "") << c.id;
  }
}

TEST_F(Mock, TheMockRefusesABrokenRequestAndTheClientSaysSo) {
  // A body that breaks the document: the storage tier outside its enumeration.
  auto body = std::make_shared<models::FileArchiveRequest>();
  // The client does not check the value against the allowed tiers before sending, so the refusal
  // comes from the server. "Archive" and "DeepArchive" in the test above are accepted.
  body->StorageTier = "Freezer";
  auto r = client->Files->ArchiveFile(&files::ArchiveFileParams().WithFileID("fil.1").WithBody(body));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("archiveFile"), std::string::npos) << r.error().message();
  // The mock answers 422 with its findings, a status the operation does not declare.
  const auto* reply = r.error().As<files::ArchiveFileDefault>();
  ASSERT_NE(reply, nullptr) << r.error().message();
  EXPECT_EQ(reply->Code(), 422) << r.error().message();
}

TEST_F(Mock, DeclaredErrorStatusesComeBackAsTheirRecords) {
  struct Case {
    int status;
    std::function<const runtime::Reply*(const base::Error&)> record;
  };
  // Reads the error through the common Reply type, so one loop covers four statuses whose concrete
  // records differ. The checks after it ask for particular records.
  for (int status : {400, 401, 403, 404}) {
    auto r = client->Files->GetFile(&files::GetFileParams().WithFileID("fil.1"), Prefer(status));
    ASSERT_FALSE(r.ok()) << status;
    const auto* reply = r.error().As<runtime::Reply>();
    ASSERT_NE(reply, nullptr) << status << ": " << r.error().message();
    EXPECT_EQ(reply->Code(), status);
  }
  auto nf = client->Files->GetFile(&files::GetFileParams().WithFileID("fil.1"), Prefer(404));
  // A 404 must come back as the operation's own not-found record, and with its body decoded: a
  // null Payload would mean that the status was recognised but the content was lost.
  ASSERT_NE(nf.error().As<files::GetFileNotFound>(), nullptr);
  EXPECT_NE(nf.error().As<files::GetFileNotFound>()->Payload, nullptr);

  // 409 is a declared status of this operation, so it arrives as the conflict record and not as
  // the Default one.
  auto c = client->Volumes->DeleteVolume(&volumes::DeleteVolumeParams().WithVolumeID("vol.1"), Prefer(409));
  ASSERT_NE(c.error().As<volumes::DeleteVolumeConflict>(), nullptr) << c.error().message();

  // 202 is a success for this operation, so the call is ok and only the Accepted side is filled.
  // No body is given, and the mock accepts the request without one.
  auto s = client->Folders->CompleteFolderSession(
      &folders::CompleteFolderSessionParams().WithFolderID("f").WithSessionID("s"), Prefer(202));
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_FALSE(s->OK.has_value());
  EXPECT_TRUE(s->Accepted.has_value());

  // The same folder and session ids as above, but asking for a failure. The record type belongs to
  // the operation, so a 400 from getFolderSession is not interchangeable with a 400 from getFile.
  auto bad = client->Folders->GetFolderSession(
      &folders::GetFolderSessionParams().WithFolderID("f").WithSessionID("s"), Prefer(400));
  ASSERT_NE(bad.error().As<folders::GetFolderSessionBadRequest>(), nullptr) << bad.error().message();
}

}  // namespace
}  // namespace cav::vdr
