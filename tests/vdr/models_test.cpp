// The data-store records: their JSON forms, their binary forms and their
// validation rules.
#include <gtest/gtest.h>

#include "schema/schema.h"
#include "support/record_text.h"
#include "vdr/models/models.h"
#include "vdr/runtime/binary.h"
#include "vdr/runtime/codec.h"

namespace cav::vdr::models {
namespace {

// Goes through the record's own MarshalBinary, which escapes HTML characters. A failure is
// recorded without ending the test and yields "", so the caller's comparison fails as well.
template <class R>
std::string Json(const R& r) {
  auto text = r.MarshalBinary();
  EXPECT_TRUE(text.ok()) << text.error().message();
  return text.value_or("");
}

// Starts from a default record, so a field the text does not give keeps its initial state. ASSERT
// cannot be used in a function that returns a value, hence EXPECT: after a failed read the test
// goes on with whatever r holds.
template <class R>
R Read(std::string_view text) {
  R r;
  base::Error err = r.UnmarshalBinary(text);
  EXPECT_FALSE(err) << err.message();
  return r;
}

TEST(Records, WriteKeysInOrderWithTheirOmissions) {
  CompleteSessionRequest session;
  EXPECT_EQ(Json(session), R"({"expectedSessionFileCount":null})");
  session.ExpectedSessionFileCount = 0;
  EXPECT_EQ(Json(session), R"({"expectedSessionFileCount":0})");

  CreateFolderRequest folder;
  folder.Name = "x";
  EXPECT_EQ(Json(folder), R"({"acl":null,"name":"x"})");
  // A list has two empty forms. Until it is marked present it is written as null; once marked, the
  // same empty list becomes [].
  folder.ACL.MarkPresent();
  EXPECT_EQ(Json(folder), R"({"acl":[],"name":"x"})");

  PartEtag tag;
  tag.Etag = "t";
  EXPECT_EQ(Json(tag), R"({"etag":"t"})");

  FileListResponse list;
  EXPECT_EQ(Json(list), R"({"items":null})");

  FileResponse file;
  file.IsUploaded = false;
  file.Name = "a<b>&c";
  EXPECT_EQ(Json(file), R"({"inheritedAcl":null,"name":"a\u003cb\u003e\u0026c"})");
}

TEST(Records, AbsentRecordMarshalsToNothing) {
  const FileResponse* none = nullptr;
  auto bytes = runtime::MarshalBinary(none);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "");
}

TEST(Records, RequestBodiesKeepHtmlCharacters) {
  CreateFileRequest r;
  r.Name = "a<b>&c";
  auto text = runtime::EncodeRecord(schema::Ref(r), false);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"name":"a<b>&c"})");
}

TEST(Records, ReadRejectsWrongKindsAndRanges) {
  struct Case {
    const char* json;
    const char* field;  // named in the error
  };
  // Each pair is a bad document and the path its error must name: list items by index from 0,
  // nested fields joined with a dot. The out-of-range number is ten times the largest 64-bit
  // signed integer, and 2024-05-01 fails because a date alone has no time.
  const Case cases[] = {
      {R"({"sizeInBytes":"12"})", "sizeInBytes"},
      {R"({"sizeInBytes":1.5})", "sizeInBytes"},
      {R"({"sizeInBytes":92233720368547758070})", "sizeInBytes"},
      {R"({"name":{}})", "name"},
      {R"({"isUploaded":"yes"})", "isUploaded"},
      {R"({"inheritedAcl":[1]})", "inheritedAcl[0]"},
      {R"({"timeCreated":"2024-05-01"})", "timeCreated"},
      {R"({"timeCreated":12})", "timeCreated"},
      {R"({"lifeCycle":{"timeToBeDeleted":"soon"}})", "lifeCycle.timeToBeDeleted"},
      {R"({"lifeCycle":[]})", "lifeCycle"},
  };
  for (const auto& c : cases) {
    FileResponse r;
    r.Name = "kept";
    base::Error err = r.UnmarshalBinary(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_NE(err.message().find(std::string("\"") + c.field + "\""), std::string::npos)
        << c.json << ": " << err.message();
    EXPECT_NE(err.message().find("FileResponse"), std::string::npos) << err.message();
    EXPECT_EQ(r.Name, "kept") << "a failed read leaves the record as it was";
  }
  PartEtag tag;
  // part is a 32-bit signed field. 2147483648 is one above its maximum and is refused; -2147483648
  // is its minimum and is read. The returned error is true on failure, so EXPECT_FALSE means
  // success.
  EXPECT_TRUE(tag.UnmarshalBinary(R"({"part":2147483648})"));
  EXPECT_FALSE(tag.UnmarshalBinary(R"({"part":-2147483648})"));
}

TEST(Records, ReadMatchesKeysIgnoringCaseAfterExactKeys) {
  auto file = Read<FileResponse>(R"({"etag":"folded","unknown":1})");
  EXPECT_EQ(file.ETag, "folded");
  auto part = Read<PartEtag>(R"({"eTag":"folded"})");
  EXPECT_EQ(part.Etag, "folded");
  // Both keys could fill ETag. The exact one wins although the case-folded one comes later in the
  // text, so a later folded key does not overwrite it.
  auto both = Read<FileResponse>(R"({"eTag":"exact","ETAG":"folded"})");
  EXPECT_EQ(both.ETag, "exact");
  auto none = Read<FileResponse>(R"({"nothing":"here"})");
  EXPECT_EQ(Json(none), R"({"inheritedAcl":null})");
}

TEST(Records, DateTimesKeepTheirOffsetAndUnsetOnesAreLeftOut) {
  // The three texts take different routes: an offset is kept as given, a time without a zone is
  // taken as UTC, and an empty string becomes the 1970 epoch rather than staying unset. Only null,
  // further down, leaves a field unset.
  auto file = Read<FileResponse>(
      R"({"timeCreated":"2024-05-01T10:00:00+02:00","timeModified":"2024-05-01T10:00","timeArchived":""})");
  EXPECT_EQ(Json(file),
            R"({"inheritedAcl":null,"timeArchived":"1970-01-01T00:00:00.000Z",)"
            R"("timeCreated":"2024-05-01T10:00:00.000+02:00","timeModified":"2024-05-01T10:00:00.000Z"})");
  auto unset = Read<FileResponse>(R"({"timeCreated":null})");
  EXPECT_FALSE(unset.TimeCreated.has_value());
}

TEST(Records, FreeFormValuesKeepEveryDigitThroughReadAndWrite) {
  // These numbers would not survive a trip through a double: 1.50 would come back as 1.5, and the
  // 30-digit number would lose its low digits. The value is therefore kept and compared as text.
  const std::string metadata = R"({"ratio":1.50,"big":123456789012345678901234567890,"e":1E+2,"n":[-0.0,null,"<"]})";
  auto file = Read<FileResponse>(std::string(R"({"metadata": )") + metadata + "}");
  EXPECT_EQ(file.Metadata.text, metadata);
  CreateFileRequest req;
  req.Metadata = file.Metadata;
  auto body = runtime::EncodeRecord(schema::Ref(req), false);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, std::string(R"({"metadata":)") + metadata + R"(,"name":null})");
  EXPECT_NE(Json(req).find(R"("\u003c")"), std::string::npos);

  req.Metadata.text = "{not json";
  EXPECT_FALSE(req.MarshalBinary().ok());
}

TEST(Records, UnmarshalReplacesWholeOrNothing) {
  auto file = Read<FileResponse>(R"({"name":"a","id":"1"})");
  // NUL bytes around the document are skipped. The length must be given, as a plain C string would
  // end at the first NUL; 14 is two leading NULs, ten characters of JSON, one trailing NUL and the
  // literal's own terminator.
  ASSERT_FALSE(file.UnmarshalBinary(std::string("\0\0{\"id\":\"2\"}\0", 14)));
  EXPECT_EQ(file.ID, "2");
  EXPECT_EQ(file.Name, "") << "nothing is merged";
  EXPECT_FALSE(file.UnmarshalBinary("{}"));
  EXPECT_EQ(file.ID, "");
  file.ID = "3";
  EXPECT_TRUE(file.UnmarshalBinary("{"));
  EXPECT_EQ(file.ID, "3");
}

TEST(Records, NestedListsAndRecordsRoundTrip) {
  const std::string text =
      R"({"objectStoreAccess":{"awsS3PresignedUrlForUpload":{"multipartSignatures":[{"part":1,"signature":"s"}],)"
      R"("singlePartUrl":"u"},"sessionId":"s1"},"inheritedAcl":["g1","g2"],"lifeCycle":{"archiveStorageTier":"Archive"}})";
  auto w = Read<FileWriteableResponse>(text);
  ASSERT_TRUE(w.ObjectStoreAccess.has_value());
  ASSERT_TRUE(w.ObjectStoreAccess->AwsS3PresignedURLForUpload.has_value());
  EXPECT_EQ(w.ObjectStoreAccess->AwsS3PresignedURLForUpload->MultipartSignatures.at(0).Part, 1);
  // The input gives objectStoreAccess first; the output follows the record's own key order, so
  // inheritedAcl leads.
  EXPECT_EQ(Json(w),
            R"({"inheritedAcl":["g1","g2"],"lifeCycle":{"archiveStorageTier":"Archive"},)"
            R"("objectStoreAccess":{"awsS3PresignedUrlForUpload":{"multipartSignatures":[{"part":1,"signature":"s"}],)"
            R"("singlePartUrl":"u"},"sessionId":"s1"}})");
}

TEST(Records, SharedSchemaToolsReadTheNewKinds) {
  // Other parts of the program (field paths, output) walk the same tables.
  FolderCopyRequest r;
  r.TargetParentFolderID = "fold.7";
  EXPECT_EQ(schema::EncodeText(schema::Ref(r)), R"({"targetParentFolderId":"fold.7"})");
  CompleteSessionRequest s;
  ASSERT_FALSE(schema::DecodeText(schema::MutRef(s), R"({"expectedSessionFileCount":4})"));
  EXPECT_EQ(s.ExpectedSessionFileCount, 4);
  // 4294967296 is 2 to the power 32, which cut down to 32 bits would be 0; it has to be an error
  // instead. The null read next leaves the optional unset again.
  EXPECT_TRUE(schema::DecodeText(schema::MutRef(s), R"({"expectedSessionFileCount":4294967296})"));
  ASSERT_FALSE(schema::DecodeText(schema::MutRef(s), R"({"expectedSessionFileCount":null})"));
  EXPECT_FALSE(s.ExpectedSessionFileCount.has_value());
}

TEST(Records, ErrorTextsMaskSecrets) {
  AwsS3TemporaryUploadCredentials c;
  c.AccessKeyID = "AKIDNORVANE";
  c.SecretAccessKey = "shh/secret";
  c.SessionToken = "tok-123";
  c.BucketName = "norvane-runs";
  c.ServerSideEncryptionKey = "key-abc";
  std::string text = runtime::RecordText(schema::Ref(c));
  for (const char* secret : {"AKIDNORVANE", "shh/secret", "tok-123", "key-abc"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  EXPECT_NE(text.find("BucketName:norvane-runs"), std::string::npos) << text;
  EXPECT_NE(text.find("SessionToken:REDACTED"), std::string::npos) << text;
  EXPECT_NE(text.find("Region: "), std::string::npos) << "unset fields print empty: " << text;
  EXPECT_NE(Json(c).find("shh/secret"), std::string::npos) << "the JSON form is unchanged";
}

// ---- Validation ----

// The names of a failure list's entries, nested lists in brackets.
std::string Names(const runtime::ValidationFailureList& list) {
  std::string out;
  for (const auto& e : list.errors) {
    if (!out.empty()) out += ",";
    // An entry holds either a field or a nested list. A nested list with two failures followed by
    // a plain field reads as "[a,b],c".
    out += e.field ? e.field->name : "[" + Names(*e.list) + "]";
  }
  return out;
}

std::string Names(const base::Error& err) {
  if (!err) return "ok";
  const auto* list = runtime::FailureListOf(err);
  EXPECT_NE(list, nullptr) << err.message();
  // EXPECT does not stop the helper, so a null list is turned into "?" before it can be
  // dereferenced.
  if (list == nullptr) return "?";
  EXPECT_EQ(list->code, 422);
  EXPECT_EQ(list->message, "validation failure list");
  return Names(*list);
}

// Needs an error that carries a failure list whose first entry is a field and not a nested list.
runtime::FailureKind FirstKind(const base::Error& err) {
  return runtime::FailureListOf(err)->errors.at(0).field->kind;
}

TEST(Validation, BucketNameCountsCharacters) {
  using K = runtime::FailureKind;
  struct Case {
    std::optional<std::string> bucket;
    std::optional<K> kind;
  };
  // Lengths from 3 to 63 are accepted: "ab" is too short, 63 letters pass and 64 do not. An empty
  // text is present, so it fails on length; only an unset one is Required.
  const Case cases[] = {
      {std::nullopt, K::Required}, {"", K::TooShort}, {"ab", K::TooShort}, {std::string(63, 'b'), std::nullopt},
      {std::string(64, 'b'), K::TooLong}, {"\xc3\xa9\xc3\xa9\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    AWSS3ObjectStoreSetting s;
    s.BucketName = c.bucket;
    base::Error err = s.Validate();
    if (!c.kind) {
      EXPECT_FALSE(err) << err.message();
      continue;
    }
    ASSERT_EQ(Names(err), "bucketName");
    EXPECT_EQ(FirstKind(err), *c.kind);
  }
}

TEST(Validation, Patterns) {
  struct Case {
    const char* text;
    bool ok;
  };
  auto key = [](const char* t) {
    AWSS3ObjectStoreSetting s;
    s.BucketName = "norvane";
    s.KeyPrefix = t;
    return s.Validate();
  };
  for (auto c : {Case{"", true}, Case{"data/", true}, Case{"/data", false}, Case{"a\nb", false}}) {
    EXPECT_EQ(!key(c.text), c.ok) << c.text;
  }
  auto root = [](const char* t) {
    CreateVolumeRequest v;
    v.Name = "vol";
    v.RootKeyPrefix = t;
    return v.Validate();
  };
  // Accepted are an empty text, a lone slash, and names that each end in a slash. "a/b" lacks the
  // last slash and "/a/" has one in front.
  for (auto c : {Case{"/", true}, Case{"a/", true}, Case{"a/b/", true}, Case{"", true}, Case{"a", false},
                 Case{"a/b", false}, Case{"/a/", false}}) {
    EXPECT_EQ(!root(c.text), c.ok) << c.text;
  }
  CreateFileRequest f;
  EXPECT_EQ(Names(f.Validate()), "name");
  EXPECT_EQ(FirstKind(f.Validate()), runtime::FailureKind::Required);
  // Set but empty is a different failure from unset: the name is there, so it is the pattern that
  // refuses it.
  f.Name = "";
  EXPECT_EQ(FirstKind(f.Validate()), runtime::FailureKind::Pattern);
  f.Name = "x/y";
  EXPECT_EQ(FirstKind(f.Validate()), runtime::FailureKind::Pattern);
  f.Name = "reads.fastq.gz";
  EXPECT_FALSE(f.Validate());
}

TEST(Validation, ChecksRunInFieldOrderAndAllOfThem) {
  FolderCopyRequest copy;
  copy.DestinationFolderName = "a/b";
  EXPECT_EQ(Names(copy.Validate()), "destinationFolderName,targetParentFolderId");

  CreateVolumeRequest v;
  // The failures of a nested record arrive as one entry holding a list, which is why the life
  // cycle shows in brackets. It comes first because lifeCycle is checked before name and
  // rootKeyPrefix.
  v.LifeCycle.emplace().GracePeriodEndAction = "Shred";
  v.RootKeyPrefix = "a";
  EXPECT_EQ(Names(v.Validate()), "[gracePeriodEndAction],name,rootKeyPrefix");

  CreateVolumeConfigurationRequest cfg;
  cfg.Name = "cfg";
  cfg.ObjectStoreSettings.emplace();
  EXPECT_EQ(Names(cfg.Validate()), "[awsS3]");
  // ContextValidate accepts the very record that Validate has just refused, so it cannot stand in
  // for it.
  EXPECT_FALSE(cfg.ContextValidate(nullptr));
}

TEST(Validation, EnumerationsAreExact) {
  struct Case {
    std::optional<std::string> tier;
    const char* names;
  };
  for (const auto& c : {Case{"Archive", "ok"}, Case{"DeepArchive", "ok"}, Case{"archive", "storageTier"},
                        Case{"", "storageTier"}, Case{std::nullopt, "storageTier"}}) {
    FileArchiveRequest r;
    r.StorageTier = c.tier;
    EXPECT_EQ(Names(r.Validate()), c.names) << c.tier.value_or("<absent>");
  }
  FileResponse file;
  EXPECT_FALSE(file.Validate());
  file.Status = "Deleted";
  base::Error err = file.Validate();
  ASSERT_EQ(Names(err), "status");
  const auto& e = *runtime::FailureListOf(err)->errors[0].field;
  EXPECT_EQ(e.kind, runtime::FailureKind::NotInEnumeration);
  EXPECT_EQ(e.values, (std::vector<std::string>{"Partial", "Available", "Archived", "Unarchiving"}));
  EXPECT_EQ(e.message.rfind("status in body should be one of", 0), 0u) << e.message;

  // Called on the enumeration itself there is no field to name and no list around the failure: the
  // error is a single field failure with an empty name.
  base::Error bare = FileStatus::Validate("");
  ASSERT_TRUE(bare);
  ASSERT_NE(runtime::FieldFailureOf(bare), nullptr);
  EXPECT_EQ(runtime::FieldFailureOf(bare)->name, "");
  EXPECT_FALSE(FileStatus::Validate(FileStatus::kAvailable));
  EXPECT_TRUE(validateStorageTierEnum("tier", "body", "none"));
}

TEST(Validation, DateTimesAndListItems) {
  JobResponse job;
  // Year 0 starts at -62167219200 seconds; 365 days, or 31536000 seconds, before that begins year
  // -1, which a date-time with a four-digit year cannot express.
  job.TimeCreated = runtime::DateTime::FromUnix(-62198755200);  // year -1
  EXPECT_EQ(Names(job.Validate()), "timeCreated");
  job.TimeCreated = runtime::DateTime();  // the zero instant counts as unset
  EXPECT_FALSE(job.Validate());

  FileListResponse list;
  // Items 0 and 2 are default records and pass. Items 1 and 3 are both bad, but only item 1 is
  // reported, unlike the fields of one record, whose failures are collected together.
  list.Items.resize(4);
  list.Items[1].Status = "Gone";
  list.Items[3].StorageTier = "Cold";
  base::Error err = list.Validate();
  ASSERT_EQ(Names(err), "[status]") << "only the first failing item is reported";
  EXPECT_FALSE(list.ContextValidate(nullptr));
}

}  // namespace
}  // namespace cav::vdr::models
