/*
 * Turns calls on a sample into requests under one path built from its Id, which serves reading,
 * files, uploads, metadata updates and properties alike. Samples enter the program by id, from a
 * listing under another entity, or by creation in a project, and each ends up as a wrapper of a
 * record and a connector. Updating metadata refreshes that record in place, so later calls on the
 * wrapper see the reply's values.
 */
#include "cartavokit/entity/types/sample.h"

#include <nlohmann/json.hpp>

#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/io/download.h"
#include "cartavokit/io/upload.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;

namespace {
constexpr std::string_view kSamplePath = "/v1pre3/samples/%s";
}  // namespace

std::string Sample::Href() const { return Path(kSamplePath, record().Id); }

// Passes false where the run wrappers pass true to have content links resolved. The container
// holds its own shared copy of the wrapper.
Result<io::GetterContainerPtr> Sample::Getter(const std::vector<std::string>& extensions) const {
  return io::NewGetterContainer(connector(), false, std::make_shared<Sample>(*this), extensions);
}

Result<io::PutterContainerPtr> Sample::Putter() const {
  return io::NewPutterContainer(connector(), Path(kSamplePath, record().Id));
}

// The return type is qualified because the member of the same name hides the class inside Sample.
types::AppSession Sample::AppSession() const { return types::AppSession(connector(), record().AppSession); }

Error Sample::Delete() const { return entity::Delete(connector(), *this); }

Error Sample::UpdateMetadata(const models::SampleMetadata& metadata) const {
  // The reply is decoded into the existing record rather than a new one, which a const method can
  // do because the record stays mutable behind the wrapper.
  return DecodeReplyInto(schema::MutRef(record()),
                         detail::PostOrdered(connector(), schema::Encode(schema::Ref(metadata)), kSamplePath,
                                             {record().Id}));
}

Result<PropertyPtr> Sample::Property(const std::string& name) const {
  return property::GetWithParams(connector(), *this, name);
}

Result<std::vector<PropertyPtr>> Sample::Properties() const { return detail::AllProperties(connector(), *this); }

Error Sample::SetProperties(const std::vector<PropertyPtr>& properties) const {
  return property::Set(connector(), *this, properties);
}

// Gives back a pager and not a Result, so a failed request cannot be reported by this call.
connector::PaginatorPtr EntitySamples(const ConnectorPtr& connector, const connector::Linker& entity,
                                      const std::vector<connector::filter::ExecutionStatus>& statuses) {
  return detail::HrefListing(connector, entity.Href(), "/samples", StatusesQuery(statuses), constructor::Sample);
}

namespace constructor {
const connector::ConstructorFn Sample = Construct<types::Sample>();
}  // namespace constructor

namespace getter {
Result<types::Sample> Sample(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::Sample>(connector, kSamplePath, {id});
}
}  // namespace getter

namespace creator {
Result<types::Sample> Sample(const ConnectorPtr& connector, const std::string& projectId,
                             const models::SampleMetadata& metadata) {
  CAV_ASSIGN_OR_RETURN(connector::Payload payload,
                       detail::PostOrdered(connector, schema::Encode(schema::Ref(metadata)),
                                           "/v1pre3/projects/%s/samples", {projectId}));
  // Presence is tested before the null check, since the payload may be dereferenced only when it
  // holds a value. Stopping here keeps a reply without a body, or one that is JSON null, from
  // passing as a created sample whose record was never filled; the error names the sample by the
  // requested name, as no id is known yet.
  if (!payload.has_value() || payload->is_null()) {
    return base::Errorf("creating sample {}: the reply holds no sample", Quote(metadata.Name));
  }
  types::Sample made(connector, std::make_shared<models::Sample>());
  CAV_RETURN_IF_ERROR(DecodePayload(schema::MutRef(made.record()), payload));
  return made;
}
}  // namespace creator

}  // namespace cav::cartavokit::entity::types
