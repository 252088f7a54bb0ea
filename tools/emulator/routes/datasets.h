// The newer generation's datasets, shared by the route files that make or
// fill them. The platform makes a dataset of every sample and app result
// created in a project (the upload targets of FASTQ and generic uploads):
// listed in /v2/datasets and in the project's datasets, its files those of
// the older entity (served at the dataset's own files path too), its
// "V1pre3Id" the older entity's kind and Id ("sample.1001", "ar.1003"), and
// its upload status following the upload's app session.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "../store.h"

namespace cav::emulator {

// Makes the files collection at path when it is missing; its records are
// also served at "/v1pre3/files/{Id}", as those of every files collection.
void EnsureFiles(Store& store, const std::string& path);

// The Id of the dataset made of the older entity of kind ("samples" or
// "appresults") with this Id, in the platform's form: "ds." and ten hex
// digits. Entities of the emulator's own numbering never share one.
std::string DatasetIdOf(const std::string& kind, const std::string& id);

// Makes the collection of the datasets of the project with this Id when it
// is missing, with the filters the platform takes.
void EnsureProjectDatasets(Store& store, const std::string& projectId);

// Adds dataset (every field but "Project") to /v2/datasets and to the
// datasets of project (the project's older record); an Id is made when it
// has none. Returns the record as stored.
nlohmann::json AddDataset(Store& store, const nlohmann::json& project, nlohmann::json dataset);

// Makes the dataset of an older entity just created in project: kind is
// "samples" or "appresults", entity its record (with "Id", "Name" and
// "UserOwnedBy"), session the upload's app session in the newer form.
void AddDatasetOf(Store& store, const nlohmann::json& project, const std::string& kind, const nlohmann::json& entity,
                  const nlohmann::json& session);

// Counts bytes of files just registered with target, an entity path such as
// "/v1pre3/samples/1001", in the size of a sample or app result and of the
// dataset made of it.
void CountDatasetFiles(Store& store, const std::string& target, int64_t bytes);

}  // namespace cav::emulator
