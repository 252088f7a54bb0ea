// The generic operations of the record schema: key matching, wrong kinds,
// in-place decoding, omission, nulls and included records.
#include "schema/schema.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cartavokit/entity/models/models.h"
#include "schema/schema_builder.h"
#include "support/record_text.h"

namespace cav::schema {
namespace {

namespace models = cartavokit::entity::models;

// A small record with a scalar and a list, used below as the part of Holder that may be absent.
struct Container {
  std::string Type;
  List<std::string> Items;
  static const RecordSchema& schema() {
    using Self = Container;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order of the entries is the order in which the keys are written.
    static const RecordSchema s("Container", {CAV_FIELD(Type), CAV_FIELD(Items)});
    return s;
  }
};

// A record whose optional container's fields stand at its own level.
struct Holder {
  std::string Name;
  std::optional<Container> Content;
  std::string Href;
  static const RecordSchema& schema() {
    using Self = Holder;
    // Content is included between Name and Href, so its Type and Items are written there, as
    // members of the Holder object itself and not under a "Content" key.
    static const RecordSchema s("Holder", {
        CAV_FIELD(Name),
        CAV_INCLUDE_OPTIONAL(Content),
        CAV_FIELD(Href),
    });
    return s;
  }
};

// Two included records that both have "Stamp" at the same depth, and a
// deeper one that has it too.
struct Deep {
  // Hidden in Right by Right's own Stamp, and two levels down as seen from Both.
  std::string Stamp;
  std::string Depth;
  static const RecordSchema& schema() {
    using Self = Deep;
    static const RecordSchema s("Deep", {CAV_FIELD(Stamp), CAV_FIELD(Depth)});
    return s;
  }
};
// Supplies the Stamp that wins in Both, because Both lists this record before Right.
struct Left {
  std::string Id;
  std::string Stamp;
  static const RecordSchema& schema() {
    using Self = Left;
    static const RecordSchema s("Left", {CAV_FIELD(Id), CAV_FIELD(Stamp)});
    return s;
  }
};
// Its own Stamp stands one level above the one inherited from Deep and hides it, while Depth still
// shows through.
struct Right : Deep {
  std::string Stamp;
  std::string Scope;
  static const RecordSchema& schema() {
    using Self = Right;
    static const RecordSchema s("Right", {CAV_FIELD(Stamp), CAV_FIELD(Scope), CAV_INCLUDE(Deep)});
    return s;
  }
};
// Reaches Stamp by three paths: Left and Right at depth one, Deep at depth two. C++ calls a plain
// b.Stamp ambiguous, so the tests name the base they mean.
struct Both : Left, Right {
  std::string Host;
  static const RecordSchema& schema() {
    using Self = Both;
    // The order of the includes matters: with Right ahead of Left, the tie over Stamp would fall
    // to Right.
    static const RecordSchema s("Both", {CAV_INCLUDE(Left), CAV_INCLUDE(Right), CAV_FIELD(Host)});
    return s;
  }
};

using nlohmann::json;

// Keys in JSON order of an encoded record.
std::vector<std::string> Keys(const nlohmann::ordered_json& j) {
  // The order is meaningful because ordered_json keeps members as they were inserted; a plain json
  // object would hand them out sorted.
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(SchemaTest, MatchesKeysIgnoringCaseWithExactMatchWinning) {
  struct Case {
    const char* reply;
    const char* wantName;
  };
  // Sorting puts "NAME" before "Name" before "name", so in the last row the exact key is in the
  // middle of the sorted document. A rule of first or last key wins would fail there.
  const Case cases[] = {
      {R"({"name": "lower"})", "lower"},
      {R"({"NAME": "upper"})", "upper"},
      {R"({"name": "lower", "Name": "exact"})", "exact"},
      {R"({"Name": "exact", "NAME": "upper"})", "exact"},
      {R"({"NAME": "upper", "Name": "exact", "name": "lower"})", "exact"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Both a sorted and an insertion-ordered document: the member order must
    // not decide which key wins.
    models::Project p;
    // The returned error converts to true when something went wrong, so ASSERT_FALSE here means
    // that decoding succeeded.
    ASSERT_FALSE(DecodeInto(MutRef(p), json::parse(c.reply)));
    EXPECT_EQ(p.Name, c.wantName);
    models::Project q;
    ASSERT_FALSE(DecodeInto(MutRef(q), nlohmann::ordered_json::parse(c.reply)));
    EXPECT_EQ(q.Name, c.wantName);
  }
}

TEST(SchemaTest, KeysThatDifferFromNamesAreMatchedAndWrittenAsDeclared) {
  // The incoming key differs from the declared "V1pre3Id" in the case of one letter. It is still
  // matched, but encoding goes back to the declared spelling and does not echo the received one.
  auto ds = DecodeFromText<models::DataSet>(R"({"Id": "ds1", "V1Pre3Id": "12345"})");
  ASSERT_TRUE(ds.ok()) << ds.error().message();
  EXPECT_EQ(ds->V1pre3Id, "12345");
  auto out = Encode(Ref(*ds));
  EXPECT_TRUE(out.contains("V1pre3Id"));
  EXPECT_FALSE(out.contains("V1Pre3Id"));

  auto user = DecodeFromText<models::User>(R"({"gravatarurl": "https://g/x.png"})");
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->GravatarURL, "https://g/x.png");
  // The C++ member is GravatarURL while its JSON key is "GravatarUrl": the schema's name decides
  // what is written, not the member's.
  EXPECT_EQ(Encode(Ref(*user))["GravatarUrl"], "https://g/x.png");
}

TEST(SchemaTest, UnknownKeysAreIgnored) {
  // The unknown members include a whole object, which must be passed over without disturbing the
  // known field that follows it.
  auto p = DecodeFromText<models::Project>(
      R"({"Id": "7", "Href": "v1pre3/projects/7", "HrefSamples": "x", "Extra": {"a": [1, 2]},
          "TotalSize": 12})");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->Id, "7");
  EXPECT_EQ(p->TotalSize, 12);
}

TEST(SchemaTest, WrongKindsAreErrorsNamingTheField) {
  struct Case {
    const char* reply;
    const char* wantInMessage;
  };
  // Values are not converted between kinds: a number in quotes, a fraction for a whole number and
  // a Unix time for a date all fail. 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit
  // integer, and must be refused rather than wrapped to -1. In the last row the fault lies inside
  // the nested record, so the message names UserCompact and not Project.
  const Case cases[] = {
      {R"({"TotalSize": "12"})", "Project.TotalSize"},
      {R"({"TotalSize": 1.5})", "Project.TotalSize"},
      {R"({"TotalSize": 18446744073709551615})", "Project.TotalSize"},
      {R"({"Name": {"first": "x"}})", "Project.Name"},
      {R"({"Name": 3})", "Project.Name"},
      {R"({"DateCreated": 1614816000})", "Project.DateCreated"},
      {R"({"DateCreated": "2019-02-29T00:00:00Z"})", "Project.DateCreated"},
      {R"({"UserOwnedBy": "someone"})", "Project.UserOwnedBy"},
      {R"({"UserOwnedBy": {"Id": 5}})", "UserCompact.Id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    models::Project p;
    base::Error err = DecodeText(MutRef(p), c.reply);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(c.wantInMessage), std::string::npos) << err.message();
  }
}

// A list fails as a whole value of the wrong kind and also for a single bad element among good
// ones.
TEST(SchemaTest, WrongKindsInOtherFieldKinds) {
  const char* lists[] = {
      R"({"Scopes": "read"})",
      R"({"Scopes": ["read", 3]})",
  };
  for (const char* reply : lists) {
    SCOPED_TRACE(reply);
    models::Token t;
    EXPECT_TRUE(DecodeText(MutRef(t), reply));
  }
  models::RunLaneSummary lane;
  // 4294967296 is 2^32, one more than 32 bits can hold; cut to that width it would silently become
  // lane 0.
  EXPECT_TRUE(DecodeText(MutRef(lane), R"({"LaneNumber": 4294967296})"));
  models::DataSet ds;
  EXPECT_TRUE(DecodeText(MutRef(ds), R"({"Attributes": [1, 2]})"));
  models::DataSet ds2;
  EXPECT_TRUE(DecodeText(MutRef(ds2), R"({"IsArchived": "true"})"));
  models::File f;
  EXPECT_TRUE(DecodeText(MutRef(f), R"({"ParentProjects": [{"Id": "1"}, "2"]})"));
  models::Project p;
  // A document that is valid JSON but not an object, and one that ends in the middle of a member,
  // both come back as errors through the same return value.
  EXPECT_TRUE(DecodeText(MutRef(p), R"(["not", "an", "object"])"));
  EXPECT_TRUE(DecodeText(MutRef(p), R"({"Name": )"));
}

TEST(SchemaTest, DecodingGoesOnAfterAnErrorAndKeepsTheFirst) {
  models::Project p;
  // Two members are of the wrong kind, TotalSize a string and Id a number. The well-formed ones
  // are filled all the same, so after an error the record may be partly changed.
  base::Error err = DecodeText(
      MutRef(p), R"({"Description": "d", "Name": "n", "TotalSize": "big", "Id": 4})");
  ASSERT_TRUE(err);
  EXPECT_EQ(p.Name, "n");
  EXPECT_EQ(p.Description, "d");
}

TEST(SchemaTest, InPlaceDecodingKeepsMembersTheReplyLacks) {
  models::Project p;
  p.Name = "old name";
  p.Description = "kept";
  p.TotalSize = 99;
  p.UserOwnedBy.Id = "u1";
  p.UserOwnedBy.Name = "Owner";
  // Three cases in one reply: a value replaces, null leaves the number as it was, and a nested
  // object is decoded into the record already there, so the owner's Name outlives the change of
  // Id.
  ASSERT_FALSE(DecodeText(MutRef(p),
                          R"({"Name": "new name", "TotalSize": null,
                              "UserOwnedBy": {"Id": "u2"}})"));
  EXPECT_EQ(p.Name, "new name");
  EXPECT_EQ(p.Description, "kept");
  EXPECT_EQ(p.TotalSize, 99);           // null leaves a scalar alone
  EXPECT_EQ(p.UserOwnedBy.Id, "u2");
  EXPECT_EQ(p.UserOwnedBy.Name, "Owner");  // nested records merge

  models::Token t;
  t.Scopes = {"read"};
  // Null acts differently on a list than on a scalar: the old elements go and the list becomes
  // null, which is not the same as empty.
  ASSERT_FALSE(DecodeText(MutRef(t), R"({"Scopes": null})"));
  EXPECT_TRUE(t.Scopes.null());
  models::File f;
  // The optional already holds a run, so the reply is merged into it; making a fresh one would
  // lose the Name. A null further down does empty the optional.
  f.ParentRun = models::Run{};
  f.ParentRun->Name = "run";
  ASSERT_FALSE(DecodeText(MutRef(f), R"({"ParentRun": {"Id": "r1"}})"));
  ASSERT_TRUE(f.ParentRun.has_value());
  EXPECT_EQ(f.ParentRun->Name, "run");
  EXPECT_EQ(f.ParentRun->Id, "r1");
  ASSERT_FALSE(DecodeText(MutRef(f), R"({"ParentRun": null})"));
  EXPECT_FALSE(f.ParentRun.has_value());
}

TEST(SchemaTest, EmptyDateTextLeavesTheDateUnset) {
  // An empty text is no error for a date. A plain Date stays at its zero value and an optional one
  // stays without a value, while the third field shows that a date without a time is still read.
  auto s = DecodeFromText<models::V1Pre3Run>(
      R"({"DateCreated": "", "DateUploadStarted": "", "DateUploadCompleted": "2021-01-02"})");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_TRUE(s->DateCreated.IsZero());
  EXPECT_FALSE(s->DateUploadStarted.has_value());
  ASSERT_TRUE(s->DateUploadCompleted.has_value());
  EXPECT_EQ(s->DateUploadCompleted->Format(), "2021-01-02T00:00:00Z");
}

TEST(SchemaTest, ListsAndObjectsRememberWhetherTheyWerePresent) {
  struct Case {
    const char* reply;
    const char* wantAttributes;
  };
  // A missing member and an explicit null look alike afterwards, but an empty object stays an
  // empty object. The last row also shows that keys inside the object are written sorted, "a"
  // before "b".
  const Case cases[] = {
      {R"({})", "null"},
      {R"({"Attributes": null})", "null"},
      {R"({"Attributes": {}})", "{}"},
      {R"({"Attributes": {"common": {"b": 2, "a": "x"}}})", R"({"common":{"a":"x","b":2}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto ds = DecodeFromText<models::DataSet>(c.reply);
    ASSERT_TRUE(ds.ok());
    EXPECT_EQ(Encode(Ref(*ds))["Attributes"].dump(), c.wantAttributes);
  }
  auto t = DecodeFromText<models::Token>(R"({"Scopes": []})");
  EXPECT_EQ(Encode(Ref(*t))["Scopes"].dump(), "[]");
  // A list that was never filled is written as null, whereas the empty list received above is
  // written as []. Adding an element, as done next, ends the null state without any further step.
  auto t2 = DecodeFromText<models::Token>(R"({})");
  EXPECT_EQ(Encode(Ref(*t2))["Scopes"].dump(), "null");
  models::Token t3;
  t3.Scopes.push_back("write");
  EXPECT_EQ(Encode(Ref(t3))["Scopes"].dump(), R"(["write"])");
}

TEST(SchemaTest, RawJsonIsWrittenAsReceived) {
  // The elements of Properties are of three different kinds, an object, an array and a string, so
  // no single record type could describe them.
  auto launch = DecodeFromText<models::LaunchSpec>(
      R"({"Name": "launch", "AutoStart": true,
          "Properties": [{"Name": "Input.project-id", "Content": "p1"}, ["a", 1], "text"]})");
  ASSERT_TRUE(launch.ok()) << launch.error().message();
  ASSERT_EQ(launch->Properties.size(), 3u);
  // The element is kept as JSON text, so a string still has its quotes.
  EXPECT_EQ(launch->Properties[2].text, R"("text")");
  // The values come back unchanged, but the keys of the object are sorted: it arrived with Name
  // first and leaves with Content first.
  EXPECT_EQ(EncodeText(Ref(*launch)),
            R"({"Name":"launch","AutoStart":true,"Properties":[{"Content":"p1","Name":"Input.project-id"},["a",1],"text"]})");
}

TEST(SchemaTest, WholeNumbersAreWrittenWithoutFraction) {
  models::PrepRequest p;
  // The field also holds fractions, and the JSON library on its own would print this
  // floating-point value as 250000.0. The encoder has to turn whole values into integers first.
  p.RequiredYieldGb = 250000;
  EXPECT_EQ(Encode(Ref(p))["RequiredYieldGb"].dump(), "250000");
  p.RequiredYieldGb = 1.25;
  EXPECT_EQ(Encode(Ref(p))["RequiredYieldGb"].dump(), "1.25");
}

TEST(SchemaTest, IncludedRecordsStandFlatAndOuterFieldsHideThem) {
  // Sample and its included SampleMetadata both have a Name. The key fills the outer one, and the
  // inner one stays empty.
  auto s = DecodeFromText<models::Sample>(
      R"({"Id": "s1", "Name": "Sample A", "SampleId": "SA", "SampleNumber": 3, "Read1": 151,
          "Read2": 0, "IsPairedEnd": false, "References": []})");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->Name, "Sample A");
  EXPECT_EQ(s->SampleMetadata::Name, "");
  EXPECT_EQ(s->SampleId, "SA");
  auto out = Encode(Ref(*s));
  // Read2 is missing because it is zero, yet IsPairedEnd is written although it is false: whether
  // an empty value is left out depends on the field.
  EXPECT_EQ(Keys(out),
            (std::vector<std::string>{"Id", "UserOwnedBy", "Name", "Status", "StatusSummary",
                                      "DateCreated", "DateModified", "TotalSize", "HrefFiles",
                                      "HrefGenome", "AppSession", "References", "SampleId",
                                      "SampleNumber", "Read1", "IsPairedEnd"}));

  const RecordSchema& schema = models::Sample::schema();
  const FlatField* name = schema.FindByName("Name");
  ASSERT_NE(name, nullptr);
  // An empty path means that the field belongs to the record itself and is not reached through an
  // included one.
  EXPECT_TRUE(name->via.empty());
  // The included record can also be looked up by its own name, although no such key appears in the
  // JSON.
  const FlatField* meta = schema.FindByName("SampleMetadata");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->field->kind, Kind::Included);
  const FlatField* sid = schema.FindByName("SampleId");
  ASSERT_NE(sid, nullptr);
  // Owner follows the path from the outer record to the one that holds the field, and As reads the
  // value there. Passing the outer record straight to As would read from the wrong object.
  EXPECT_EQ(sid->field->As<std::string>(sid->Owner(&*s)), "SA");
}

// A name that two included records give at one depth is one field: the
// first included record's, in JSON, in the fields by name and by path alike.
TEST(SchemaTest, SameNameAtOneDepthIsTheFirstIncludedRecordsField) {
  // Each Stamp gets a value of its own, so the text below shows which one was picked: "left",
  // once, in the place of Left's field.
  Both b;
  b.Left::Stamp = "left";
  b.Right::Stamp = "right";
  b.Deep::Stamp = "deep";
  b.Id = "i";
  b.Scope = "s";
  b.Depth = "d";
  b.Host = "h";
  EXPECT_EQ(EncodeText(Ref(b)), R"({"Id":"i","Stamp":"left","Scope":"s","Depth":"d","Host":"h"})");

  const RecordSchema& schema = Both::schema();
  std::vector<std::string> named;
  for (const FlatField& f : schema.namedFields()) named.emplace_back(f.field->name);
  EXPECT_EQ(named, (std::vector<std::string>{"Id", "Stamp", "Scope", "Depth", "Host"}));
  const FlatField* byName = schema.FindByName("Stamp");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->field->As<std::string>(byName->Owner(static_cast<const void*>(&b))), "left");
  // The listing is checked as well as the lookup, since the two could otherwise disagree on which
  // record owns Stamp.
  for (const FlatField& f : schema.namedFields()) {
    if (f.field->name == "Stamp") {
      EXPECT_EQ(f.field->As<std::string>(f.Owner(static_cast<const void*>(&b))), "left");
    }
  }

  // Decoding fills the field that is written, and only that one.
  auto d = DecodeFromText<Both>(R"({"Stamp": "in", "Depth": "x"})");
  ASSERT_TRUE(d.ok()) << d.error().message();
  // Qualified names are needed to see all three fields; the two hidden ones must stay empty
  // instead of receiving copies.
  EXPECT_EQ(d->Left::Stamp, "in");
  EXPECT_EQ(d->Right::Stamp, "");
  EXPECT_EQ(d->Deep::Stamp, "");
}

TEST(SchemaTest, OptionalIncludedRecordsAreMadeWhenTheirKeysArrive) {
  auto without = DecodeFromText<Holder>(R"({"Name": "n", "Href": "h"})");
  ASSERT_TRUE(without.ok());
  EXPECT_FALSE(without->Content.has_value());
  // With no Content there is no trace of Type or Items, not even as nulls.
  EXPECT_EQ(EncodeText(Ref(*without)), R"({"Name":"n","Href":"h"})");

  // The key "type" differs in case from the declared Type and still brings the optional record
  // into being.
  auto with = DecodeFromText<Holder>(R"({"Name": "n", "type": "string[]", "Items": ["a"]})");
  ASSERT_TRUE(with.ok()) << with.error().message();
  ASSERT_TRUE(with->Content.has_value());
  EXPECT_EQ(with->Content->Type, "string[]");
  // Href was not in the reply and is written as an empty text, so a plain field appears whether or
  // not it was received.
  EXPECT_EQ(EncodeText(Ref(*with)), R"({"Name":"n","Type":"string[]","Items":["a"],"Href":""})");

  const FlatField* type = Holder::schema().FindByName("Type");
  ASSERT_NE(type, nullptr);
  // The path to Type leads through an optional that is empty here, so there is no owner. Callers
  // must check for null before reading the field.
  EXPECT_EQ(type->Owner(static_cast<const void*>(&*without)), nullptr);
  EXPECT_NE(type->Owner(static_cast<const void*>(&*with)), nullptr);
}

TEST(SchemaTest, LaneThresholdRoundTripsFlat) {
  const char* reply =
      R"({"Name":"PercentPf","Group":"Lane","Operator":"GreaterThan","ThresholdValues":[70.5,80]})";
  auto t = DecodeFromText<models::LaneQCThreshold>(reply);
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->Operator, "GreaterThan");
  // The text returns byte for byte: Operator and the values stay at the top level, 70.5 keeps its
  // fraction and 80 gains none.
  EXPECT_EQ(EncodeText(Ref(*t)), reply);
}

TEST(SchemaTest, SequencingCyclesAtEachLevelStayApart) {
  // SequencingStats is an ordinary nested record and not an included one, so the same key at both
  // levels names two separate fields and neither hides the other.
  auto r = DecodeFromText<models::V1Pre3Run>(
      R"({"Id": "r", "NumCyclesRead1": 151, "SequencingStats": {"NumCyclesRead1": 76}})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->NumCyclesRead1, 151);
  EXPECT_EQ(r->SequencingStats.NumCyclesRead1, 76);
  auto out = Encode(Ref(*r));
  EXPECT_EQ(out["NumCyclesRead1"], 151);
  EXPECT_EQ(out["SequencingStats"]["NumCyclesRead1"], 76);
  EXPECT_EQ(Keys(out).front(), "HrefCartavoUI");
  EXPECT_EQ(r->UIHref(), "");
}

TEST(SchemaTest, AbsentAndEmptyValuesAsWritten) {
  models::V1Pre3Run legacy;
  auto a = Encode(Ref(legacy));
  // The two run records differ in type: the legacy one has optional upload dates, which are
  // written as null when unset, while the current one has plain dates, which are written as their
  // zero value.
  EXPECT_TRUE(a["DateUploadStarted"].is_null());
  EXPECT_TRUE(a["DateUploadCompleted"].is_null());
  models::Run current;
  auto b = Encode(Ref(current));
  EXPECT_EQ(b["DateUploadStarted"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(b["DateUploadCompleted"], "0001-01-01T00:00:00Z");

  models::TrashItem trash;
  auto t = Encode(Ref(trash));
  // An empty optional can be written in two ways, chosen field by field: TrashItem keeps the key
  // with a null, whereas File below leaves the key out.
  ASSERT_TRUE(t.contains("DeletedRun"));
  EXPECT_TRUE(t["DeletedRun"].is_null());
  models::File file;
  auto f = Encode(Ref(file));
  for (const char* k : {"ParentRun", "ParentAppResult", "ParentAppSession", "ParentDataSet",
                        "ParentProjects", "Category"}) {
    EXPECT_FALSE(f.contains(k)) << k;
  }
  file.Category = "log";
  file.ParentProjects.push_back(models::Project{});
  auto g = Encode(Ref(file));
  EXPECT_EQ(g["Category"], "log");
  EXPECT_EQ(g["ParentProjects"].size(), 1u);

  EXPECT_EQ(EncodeText(Ref(models::LaneByRead{})), "{}");
  models::RunUpdateRequest update;
  // Fields that were not set stay out of the request, so an update carries the status and nothing
  // else.
  update.UploadStatus = "Complete";
  EXPECT_EQ(EncodeText(Ref(update)), R"({"UploadStatus":"Complete"})");
  models::RunCreateRequest create;
  create.Name = "run";
  EXPECT_FALSE(Encode(Ref(create)).contains("Id"));
  // Once it has a value the member ID appears as "Id", ahead of Name, because position follows the
  // schema and not the order of assignment.
  create.ID = "x";
  EXPECT_EQ(Keys(Encode(Ref(create))).front(), "Id");
}

TEST(SchemaTest, DatesRoundTripInTheirOffset) {
  auto p = DecodeFromText<models::Project>(
      R"({"DateCreated": "2021-03-04T05:06:07.1234567+02:00", "DateModified": "2021-03-04"})");
  ASSERT_TRUE(p.ok()) << p.error().message();
  auto out = Encode(Ref(*p));
  // The date is not moved to UTC, and all seven fraction digits survive.
  EXPECT_EQ(out["DateCreated"], "2021-03-04T05:06:07.1234567+02:00");
  EXPECT_EQ(out["DateModified"], "2021-03-04T00:00:00Z");

  // In UserCompact the creation date is plain text and is not parsed. "yesterday" is therefore
  // accepted, and ".000" is kept, where a Date would refuse the first and trim the second.
  const char* texts[] = {"2021-03-04T05:06:07.000Z", "yesterday", ""};
  for (const char* text : texts) {
    models::UserCompact u;
    ASSERT_FALSE(DecodeInto(MutRef(u), json{{"DateCreated", text}}));
    EXPECT_EQ(Encode(Ref(u))["DateCreated"], text);
  }
}

}  // namespace
}  // namespace cav::schema
