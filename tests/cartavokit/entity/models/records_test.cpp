// The entity records: their fields, keys and order, realistic replies, and the
// small operations of the package.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cartavokit/entity/models/models.h"
#include "support/record_text.h"

namespace cav::cartavokit::entity::models {
namespace {

using nlohmann::json;

// Joins the keys with single spaces in schema order, so one string comparison catches a missing,
// added, renamed or moved field. The fields are the flattened ones, so those of an included record
// are listed in place.
std::string KeyList(const schema::RecordSchema& s) {
  std::string out;
  for (const schema::FlatField& f : s.jsonFields()) {
    if (!out.empty()) out += " ";
    out += f.field->key;
  }
  return out;
}

TEST(RecordsTest, JsonKeysInOrder) {
  struct Case {
    const schema::RecordSchema& schema;
    const char* keys;
  };
  // Spelling and case count as much as order: Domain uses "ID" where the other records use "Id".
  // When a record gains a field, its row must gain the key at the same position.
  const Case cases[] = {
      {User::schema(),
       "Id Name GravatarUrl DateLastActive DateCreated Email LoggedInUser StorageStatistics "
       "IsWorkgroup ExternalDomainId HrefHistory"},
      {Domain::schema(), "ID HrefHistory"},
      {AppSession::schema(),
       "Id Name Application ExecutionStatus QcStatus DeliveryStatus UserCreatedBy StatusSummary "
       "DateCreated DateStarted DateModified DateCompleted TotalSize RunningDuration "
       "ComputeStatistics"},
      {DataSet::schema(),
       "Id Name DateCreated DateModified AppSession Project UserOwnedBy DataSetType Attributes "
       "QcStatus QcStatusSummary UploadStatus UploadStatusSummary ValidationStatus TotalSize "
       "IsFileDataDeleted IsArchived V1pre3Id"},
      {File::schema(),
       "Id Category ContentType DateCreated DateModified ETag Href HrefContent IsArchived Name "
       "ParentAppResult ParentAppSession ParentDataSet ParentProjects ParentRun Path Size "
       "UploadStatus"},
      {V1Pre3Run::schema(),
       "HrefCartavoUI Name Id DateCreated DateModified DateUploadStarted DateUploadCompleted "
       "DateInstrumentStarted DateInstrumentCompleted Number UserOwnedBy UserUploadedBy "
       "ExperimentName Status ReagentBarcode FlowcellBarcode Instrument InstrumentName "
       "InstrumentType PlatformName Workflow NumCyclesRead1 NumCyclesRead2 NumCyclesIndex1 "
       "NumCyclesIndex2 SequencingStats LaneAndQcStatus LimsStatus TotalSize IsFileDataDeleted "
       "IsArchived IsZipping IsZipped IsUnzipping"},
      {V2Instrument::schema(), "Id Name Number Type PlatformName SerialNumber"},
      {LaneLibraryMapping::schema(),
       "LaneId LaneNumber BioSampleName LibraryName BioSample Library LibraryPoolName "
       "DatasetName DatasetYieldBp Dataset ProjectName Project"},
      {BioSampleYield::schema(),
       "LibraryPrep TotalExpectedYield TotalActualYield TotalFastqDatasets TotalLanes"},
      {WorkflowQCThreshold::schema(), "Name DataSetTypeId Operator ThresholdValues"},
      {RunUpdateRequest::schema(),
       "InstrumentRunId InstrumentRunNumber InstrumentRunStatus UploadStatus RunParametersXml "
       "FlowcellBarcode PrepKitName"},
      {GetFile::schema(),
       "Id ContentType Category DateCreated DateModified Path Size Name IsArchived ETag "
       "IdAsLong Href HrefContent"},
      {LaneIndexSummary::schema(),
       "LaneNumber IndexingSummary IndexingCounts MappedReads UndeterminedIndexReads"},
      {PresignedUrlForUpload::schema(),
       "SinglePartUrl MultipartTemplate MultipartSignatures MultipartUploadId "
       "ServerSideEncryptionMethod ServerSideEncryptionAwsKmsKeyId"},
  };
  for (const auto& c : cases) {
    // Names the record in a failure message, since the key strings alone do not say which row they
    // came from.
    SCOPED_TRACE(std::string(c.schema.name()));
    EXPECT_EQ(KeyList(c.schema), c.keys);
  }
}

TEST(RecordsTest, StatisticsRecordsHaveAllTheirFields) {
  // These records are too long to list key by key, so a changed count is the signal that a field
  // was added or lost.
  EXPECT_EQ(SequencingStatsCompact::schema().jsonFields().size(), 46u);
  EXPECT_EQ(Lane::schema().jsonFields().size(), 27u);
  EXPECT_EQ(Read::schema().jsonFields().size(), 10u);
  EXPECT_EQ(LaneByRead::schema().jsonFields().size(), 39u);
  // Each field here is left out of the output when empty, so a new field without that mark fails
  // even if the count above is adjusted.
  for (const schema::FlatField& f : LaneByRead::schema().jsonFields()) EXPECT_TRUE(f.field->omitEmpty);

  // 46 included statistics between "Run" and "Lanes".
  auto keys = SequencingStats::schema().jsonFields();
  // 50 is Run, then the 46 statistics at positions 1 to 46, then three more at 47 to 49. The
  // checks below pin both edges of the included block, so a field slipped in before or within it
  // shifts them.
  ASSERT_EQ(keys.size(), 50u);
  EXPECT_EQ(keys[0].field->key, "Run");
  EXPECT_EQ(keys[1].field->key, "Chemistry");
  EXPECT_EQ(keys[46].field->key, "YieldTotal");
  EXPECT_EQ(keys[47].field->key, "Lanes");
  EXPECT_EQ(keys[49].field->key, "LanesByRead");
}

// Replies shaped like the service's, decoded and written back unchanged.
TEST(RecordsTest, RealisticRepliesRoundTrip) {
  // The texts are compact, in schema order, and spell out the empty members that the encoder
  // writes; otherwise the re-encoded text would differ. An unset session date appears as
  // 0001-01-01T00:00:00Z, whereas a user's empty date stays "" and its trailing zeros survive. The
  // calls below pick entries by index, so the order matters here too.
  const char* replies[] = {
      R"({"Name":"Tumour panel","Id":"4821034","UserOwnedBy":{"Id":"1102","Name":"A. Lab","GravatarUrl":"https://secure.gravatar.com/avatar/0f.jpg?d=mm","DateLastActive":"2023-05-02T09:14:11.0000000Z","DateCreated":"2019-01-10T16:01:52.0000000"},"DateCreated":"2023-04-28T10:32:11.5Z","DateModified":"2023-05-02T09:14:11Z","Description":"","TotalSize":183502811})",
      R"({"Id":"a1b2","Name":"Alignment 2023-05-02","Application":{"AppFamilySlug":"korvel-germline","AppVersionSlug":"korvel-germline-4-0","Id":"14880866","VersionNumber":"4.0.3","HomepageUri":"","ShortDescription":"Germline","LongDescription":"","Category":"Native","UserOwnedBy":{"Id":"1","Name":"Platform","GravatarUrl":"","DateLastActive":"","DateCreated":""},"Name":"Korvel Germline","CompanyName":"Cartavo"},"ExecutionStatus":"Complete","QcStatus":"QcPassed","DeliveryStatus":"None","UserCreatedBy":{"Id":"1102","Name":"A. Lab","GravatarUrl":"","DateLastActive":"","DateCreated":""},"StatusSummary":"Completed","DateCreated":"2023-05-02T09:14:11Z","DateStarted":"2023-05-02T09:15:00Z","DateModified":"2023-05-02T11:00:00Z","DateCompleted":"2023-05-02T11:00:00Z","TotalSize":5073741824,"RunningDuration":6300,"ComputeStatistics":{"Unit":"NvUnits","Amount":1.75}})",
      R"({"Id":"f1","ContentType":"application/octet-stream","DateCreated":"2023-05-02T09:14:11Z","DateModified":"2023-05-02T09:14:11Z","ETag":"9b2cf535f27731c974343645a3985328","Href":"https://api.cartavo.example/v2/files/f1","HrefContent":"https://api.cartavo.example/v2/files/f1/content","IsArchived":false,"Name":"S1_L001_R1_001.fastq.gz","ParentDataSet":{"Id":"ds.1","Name":"S1","DateCreated":"2023-05-02T09:14:11Z","DateModified":"2023-05-02T09:14:11Z","AppSession":{"Id":"","Name":"","Application":{"AppFamilySlug":"","AppVersionSlug":"","Id":"","VersionNumber":"","HomepageUri":"","ShortDescription":"","LongDescription":"","Category":"","UserOwnedBy":{"Id":"","Name":"","GravatarUrl":"","DateLastActive":"","DateCreated":""},"Name":"","CompanyName":""},"ExecutionStatus":"","QcStatus":"","DeliveryStatus":"","UserCreatedBy":{"Id":"","Name":"","GravatarUrl":"","DateLastActive":"","DateCreated":""},"StatusSummary":"","DateCreated":"0001-01-01T00:00:00Z","DateStarted":"0001-01-01T00:00:00Z","DateModified":"0001-01-01T00:00:00Z","DateCompleted":"0001-01-01T00:00:00Z","TotalSize":0,"RunningDuration":0,"ComputeStatistics":{"Unit":"","Amount":0}},"Project":{"Name":"P","Id":"9","UserOwnedBy":{"Id":"","Name":"","GravatarUrl":"","DateLastActive":"","DateCreated":""},"DateCreated":"0001-01-01T00:00:00Z","DateModified":"0001-01-01T00:00:00Z","Description":"","TotalSize":0},"UserOwnedBy":{"Id":"","Name":"","GravatarUrl":"","DateLastActive":"","DateCreated":""},"DataSetType":{"Id":"common.fastq","Name":"FASTQ","ConformsToIds":["common.files"]},"Attributes":{"common.fastq":{"IsPairedEnd":true,"MaxReadLength":151}},"QcStatus":"Undefined","QcStatusSummary":"","UploadStatus":"Complete","UploadStatusSummary":"","ValidationStatus":"Valid","TotalSize":1024,"IsFileDataDeleted":false,"IsArchived":false,"V1pre3Id":"77"},"Path":"S1_L001_R1_001.fastq.gz","Size":734003200,"UploadStatus":"Complete"})",
      R"({"Version":"1","Dependencies":[{"Type":"BioSampleYield","Attributes":{"BioSampleChooserId":"bs","Label":"Yield"},"Dependencies":[{"Type":"AppCompletion","Attributes":{"ApplicationId":"12"},"Dependencies":null}]}]})",
  };
  // The record comes in by value, so each call decodes into a fresh one. ASSERT macros need a
  // function returning void; a failed decode therefore ends this call only, and the other replies
  // are still tried.
  auto roundTrip = [](auto record, const char* reply) {
    ASSERT_FALSE(schema::DecodeText(schema::MutRef(record), reply));
    EXPECT_EQ(schema::EncodeText(schema::Ref(record)), reply);
  };
  roundTrip(Project{}, replies[0]);
  roundTrip(AppSession{}, replies[1]);
  roundTrip(File{}, replies[2]);
  // The innermost Dependencies is null and must come back as null, not as an empty list.
  roundTrip(WorkflowDependencySpec{}, replies[3]);
}

TEST(RecordsTest, NestedDependenciesAreReadAsGenericOnes) {
  // The outer keys are in lower case and the nested ones are not; both must match.
  auto deps = schema::DecodeFromText<WorkflowDependencySpec>(
      R"({"version":"2","dependencies":[{"type":"SpecificResource","attributes":{},
          "dependencies":[{"Type":"AppCompletion","Attributes":{"ApplicationId":"12"}}]}]})");
  ASSERT_TRUE(deps.ok()) << deps.error().message();
  ASSERT_EQ(deps->Dependencies.size(), 1u);
  // The elements have one generic type whatever their Type says, so a reader goes through the Dep
  // accessors and the attributes as JSON instead of a specific record.
  const UntypedDependency& d = deps->Dependencies[0];
  EXPECT_EQ(d.DepType(), "SpecificResource");
  ASSERT_EQ(d.DepDependencies().size(), 1u);
  // The nested entry is readable in the same way as its parent, with its attributes intact,
  // although it has no Dependencies member of its own.
  EXPECT_EQ(d.DepDependencies()[0].DepAttributes().get()["ApplicationId"], "12");
}

TEST(RecordsTest, DependencyAttributes) {
  BioSampleYieldDependency y;
  y.BioSampleChooserId = "chooser";
  y.Label = "Yield";
  // Unset texts and flags are still reported, as "" and false; only RequiredYield depends on
  // having been set. This is a copy, so the assignment further down does not alter it.
  auto five = y.DepAttributes().get();
  EXPECT_EQ(five.size(), 5u);
  // Checked before the lookups below, because operator[] on a non-const nlohmann object inserts a
  // null for a key that is missing.
  EXPECT_FALSE(five.contains("RequiredYield"));
  EXPECT_EQ(five["LibraryPrepId"], "");
  EXPECT_EQ(five["MixLibraryTypesAllowed"], false);
  // Zero is a real value here. Assigning it brings the sixth attribute in, so absence must be told
  // from zero and not treated as empty.
  y.RequiredYield = 0;
  auto six = y.DepAttributes().get();
  EXPECT_EQ(six.size(), 6u);
  EXPECT_EQ(six["RequiredYield"], 0);
  EXPECT_EQ(y.DepType(), "BioSampleYield");
  EXPECT_TRUE(y.DepDependencies().empty());

  AppCompletionDependency a;
  a.ApplicationId = "app";
  a.RequireQcPass = true;
  // Compared as JSON values, so the order of the keys does not matter, but all seven must be
  // present, including the five left at "" or false.
  EXPECT_EQ(a.DepAttributes().get(),
            json::parse(R"({"ApplicationId":"app","CanUsePrimaryResource":false,
                            "ResourceChooserId":"","ColumnId":"","RequireQcPass":true,
                            "Label":"","FileSelector":""})"));
  SpecificResourceDependency s;
  s.ResourceReference = "ref";
  EXPECT_EQ(s.DepAttributes().get().size(), 3u);
  EXPECT_EQ(s.DepType(), "SpecificResource");

  // Turns a typed dependency into the generic record by way of its accessors. The attributes equal
  // the six-member object above, so the zero yield is carried along.
  UntypedDependency u = UntypeDependency(y);
  EXPECT_EQ(u.Type, "BioSampleYield");
  EXPECT_EQ(u.Attributes.get(), six);
  // The attribute keys come out alphabetically because nlohmann::json sorts object members, while
  // the outer members follow the schema. Having no dependencies is written as [] here, not as
  // null.
  EXPECT_EQ(schema::EncodeText(schema::Ref(u)),
            R"({"Type":"BioSampleYield","Attributes":{"BioSampleChooserId":"chooser","CanUsePrimaryBioSample":false,"Label":"Yield","LibraryPrepId":"","MixLibraryTypesAllowed":false,"RequiredYield":0},"Dependencies":[]})");

  // A generic dependency without attributes reports null instead of an empty object, and
  // converting it again must cope with that and keep its type.
  UntypedDependency absent;
  absent.Type = "X";
  EXPECT_TRUE(absent.DepAttributes().null());
  EXPECT_EQ(UntypeDependency(absent).Type, "X");
}

TEST(RecordsTest, LegacyAppSessionAsCurrent) {
  // Two members have other names in the older form: Status, which becomes ExecutionStatus, and
  // ModifiedOn, which becomes DateModified. The three dates differ by a day each, so a mix-up
  // between them would show.
  auto legacy = schema::DecodeFromText<V1Pre3AppSession>(
      R"({"Id":"s1","Name":"n","Application":{"Id":"a"},"Status":"Running","QcStatus":"QcPassed",
          "UserCreatedBy":{"Id":"u"},"StatusSummary":"sum","DateCreated":"2021-01-01",
          "ModifiedOn":"2021-01-02","DateCompleted":"2021-01-03","TotalSize":5})");
  ASSERT_TRUE(legacy.ok()) << legacy.error().message();
  AppSession s = ToV2AppSession(*legacy);
  EXPECT_EQ(s.Id, "s1");
  EXPECT_EQ(s.Name, "n");
  EXPECT_EQ(s.Application.Id, "a");
  EXPECT_EQ(s.ExecutionStatus, "Running");
  EXPECT_EQ(s.QcStatus, "QcPassed");
  EXPECT_EQ(s.UserCreatedBy.Id, "u");
  EXPECT_EQ(s.StatusSummary, "sum");
  // A date without a time is read as midnight UTC, so 2021-01-01 is written back as
  // 2021-01-01T00:00:00Z.
  EXPECT_EQ(s.DateCreated.Format(), "2021-01-01T00:00:00Z");
  EXPECT_EQ(s.DateModified.Format(), "2021-01-02T00:00:00Z");
  EXPECT_EQ(s.DateCompleted.Format(), "2021-01-03T00:00:00Z");
  EXPECT_EQ(s.TotalSize, 5);
  // The reply above gives no delivery status, start date or duration, so the converted session
  // keeps these at their empty values.
  EXPECT_EQ(s.DeliveryStatus, "");
  EXPECT_TRUE(s.DateStarted.IsZero());
  EXPECT_EQ(s.RunningDuration, 0);
}

TEST(RecordsTest, GetFileOmitsEmptyMembers) {
  // IdAsLong and IsArchived are present in this input but hold 0 and false, so the output drops
  // them along with members that were never sent, such as Category and ETag.
  auto f = schema::DecodeFromText<GetFile>(
      R"({"Id":"f","ContentType":"text/plain","Path":"logs/a.log","Size":12,"Name":"a.log",
          "IdAsLong":0,"IsArchived":false,"Href":"v1pre3/files/f"})");
  ASSERT_TRUE(f.ok());
  // The two dates are the exception to the omission: they are missing from the input, yet the
  // output carries them as 0001-01-01T00:00:00Z. Output order is the schema's, which puts them
  // between ContentType and Path.
  auto out = schema::EncodeText(schema::Ref(*f));
  EXPECT_EQ(out,
            R"({"Id":"f","ContentType":"text/plain","DateCreated":"0001-01-01T00:00:00Z","DateModified":"0001-01-01T00:00:00Z","Path":"logs/a.log","Size":12,"Name":"a.log","Href":"v1pre3/files/f"})");
}

}  // namespace
}  // namespace cav::cartavokit::entity::models
