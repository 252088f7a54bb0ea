/*
 * Describes the laboratory records to the schema layer, with one RecordSchema per struct that
 * lists its members and the keys they go by in the service's data. A caller reaches a description
 * through the record's static schema(), which builds it on the first call and returns the same
 * object on later calls. Records nest: a lane mapping holds a library, which in turn holds a
 * biosample and a preparation kit, and each of these types has a schema of its own. A new member
 * has to be added to the struct and to its list here, since the list is written by hand.
 */
#include "cartavokit/entity/models/lab.h"

#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::models {

const schema::RecordSchema& BioSample::schema() {
  using Self = BioSample;
  // The Self alias names the record type for the field macros, so each function declares its own.
  // A local static is initialized once even if several threads make the first call, and the
  // returned reference stays valid until the program exits.
  static const schema::RecordSchema s("BioSample", {
      CAV_FIELD(Id),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(BioSampleName),
      CAV_FIELD(DefaultProject),
      CAV_FIELD(DateModified),
      CAV_FIELD(DateCreated),
      CAV_FIELD(ContainerName),
      CAV_FIELD(ContainerPosition),
      CAV_FIELD(Status),
      CAV_FIELD(LabStatus),
  });
  return s;
}

const schema::RecordSchema& LibraryPrep::schema() {
  using Self = LibraryPrep;
  static const schema::RecordSchema s("LibraryPrep", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(ValidIndexingStrategies),
      CAV_FIELD(ValidReadTypes),
      CAV_FIELD(NumIndexCycles),
      CAV_FIELD(DateModified),
      CAV_FIELD(State),
      CAV_FIELD(DefaultRead1Cycles),
      CAV_FIELD(DefaultRead2Cycles),
      CAV_FIELD(AdapterSequenceRead1),
      CAV_FIELD(AdapterSequenceRead2),
      CAV_FIELD(ProtocolVersion),
      CAV_FIELD(LibraryType),
  });
  return s;
}

const schema::RecordSchema& BioSampleYield::schema() {
  using Self = BioSampleYield;
  // The explicit key differs from the member name in letter case only: TotalFastQDataSets goes by
  // TotalFastqDatasets.
  static const schema::RecordSchema s("BioSampleYield", {
      CAV_FIELD(LibraryPrep),
      CAV_FIELD(TotalExpectedYield),
      CAV_FIELD(TotalActualYield),
      CAV_FIELD(TotalFastQDataSets, "TotalFastqDatasets"),
      CAV_FIELD(TotalLanes),
  });
  return s;
}

const schema::RecordSchema& Pool::schema() {
  using Self = Pool;
  // LibraryPrep is a list of strings here, not the nested kit record that the same name means in
  // Library and PrepRequest.
  static const schema::RecordSchema s("Pool", {
      CAV_FIELD(Id),
      CAV_FIELD(UserPoolId),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(LibraryCount),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(Status),
      CAV_FIELD(LibraryPrep),
  });
  return s;
}

const schema::RecordSchema& Library::schema() {
  using Self = Library;
  static const schema::RecordSchema s("Library", {
      CAV_FIELD(Id),
      CAV_FIELD(Name),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(BioSample),
      CAV_FIELD(LibraryPrep),
      CAV_FIELD(Project),
      CAV_FIELD(Pools),
      CAV_FIELD(BioMolecule),
      CAV_FIELD(UserOwnedBy),
  });
  return s;
}

const schema::RecordSchema& PrepRequest::schema() {
  using Self = PrepRequest;
  // RequiredYield is an integer and RequiredYieldGb a double; they are independent members, and
  // nothing here derives one from the other.
  static const schema::RecordSchema s("PrepRequest", {
      CAV_FIELD(Id),
      CAV_FIELD(Status),
      CAV_FIELD(BioSample),
      CAV_FIELD(LibraryPrep),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(RequiredYield),
      CAV_FIELD(RequiredYieldGb),
  });
  return s;
}

const schema::RecordSchema& LabRequeue::schema() {
  using Self = LabRequeue;
  static const schema::RecordSchema s("LabRequeue", {
      CAV_FIELD(Id),
      CAV_FIELD(Status),
      CAV_FIELD(Type),
      CAV_FIELD(UserOwnedBy),
      CAV_FIELD(DateCreated),
      CAV_FIELD(DateModified),
      CAV_FIELD(RequestedAdditionalYield),
  });
  return s;
}

const schema::RecordSchema& LaneLibraryMapping::schema() {
  using Self = LaneLibraryMapping;
  // The three DataSet members need explicit keys because the service spells the word Dataset.
  // BioSampleName, LibraryName and ProjectName stand beside the full nested records and are not
  // filled from them here.
  static const schema::RecordSchema s("LaneLibraryMapping", {
      CAV_FIELD(LaneId),
      CAV_FIELD(LaneNumber),
      CAV_FIELD(BioSampleName),
      CAV_FIELD(LibraryName),
      CAV_FIELD(BioSample),
      CAV_FIELD(Library),
      CAV_FIELD(LibraryPoolName),
      CAV_FIELD(DataSetName, "DatasetName"),
      CAV_FIELD(DataSetYieldBp, "DatasetYieldBp"),
      CAV_FIELD(DataSet, "Dataset"),
      CAV_FIELD(ProjectName),
      CAV_FIELD(Project),
  });
  return s;
}


}  // namespace cav::cartavokit::entity::models
