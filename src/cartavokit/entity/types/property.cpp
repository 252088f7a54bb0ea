#include "cartavokit/entity/types/property.h"

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "base/percent.h"
#include "base/url.h"
#include "base/utf8.h"
#include "schema/schema_builder.h"

namespace cav::cartavokit::entity::types {

using base::Error;
using base::Result;
using schema::OmitEmpty;
using nlohmann::json;

const schema::RecordSchema& PropertyHeader::schema() {
  using Self = PropertyHeader;
  static const schema::RecordSchema s("PropertyHeader", {
      CAV_FIELD(Name),
      CAV_FIELD(Description),
      CAV_FIELD(Type),
  });
  return s;
}

const schema::RecordSchema& PropertyContainer::schema() {
  using Self = PropertyContainer;
  static const schema::RecordSchema s("PropertyContainer", {
      CAV_FIELD(Content, OmitEmpty),          CAV_FIELD(ContentMap, OmitEmpty),
      CAV_FIELD(Application, OmitEmpty),      CAV_FIELD(AppSession, OmitEmpty),
      CAV_FIELD(BioSample, OmitEmpty),        CAV_FIELD(Dataset, OmitEmpty),
      CAV_FIELD(File, OmitEmpty),             CAV_FIELD(SampleLibrary, OmitEmpty),
      CAV_FIELD(LibraryPool, OmitEmpty),      CAV_FIELD(Project, OmitEmpty),
      CAV_FIELD(Run, OmitEmpty),              CAV_FIELD(Subject, OmitEmpty),
      CAV_FIELD(User, OmitEmpty),             CAV_FIELD(Items, OmitEmpty),
      CAV_FIELD(ContentItems, OmitEmpty),     CAV_FIELD(ApplicationItems, OmitEmpty),
      CAV_FIELD(AppSessionItems, OmitEmpty),  CAV_FIELD(BioSampleItems, OmitEmpty),
      CAV_FIELD(DatasetItems, OmitEmpty),     CAV_FIELD(FileItems, OmitEmpty),
      CAV_FIELD(SampleLibraryItems, OmitEmpty), CAV_FIELD(LibraryPoolItems, OmitEmpty),
      CAV_FIELD(ProjectItems, OmitEmpty),     CAV_FIELD(RunItems, OmitEmpty),
      CAV_FIELD(SubjectItems, OmitEmpty),     CAV_FIELD(UserItems, OmitEmpty),
  });
  return s;
}

const schema::RecordSchema& PropertyRecord::schema() {
  using Self = PropertyRecord;
  static const schema::RecordSchema s("Property", {
      CAV_INCLUDE(PropertyHeader),
      CAV_INCLUDE(PropertyContainer),
      CAV_FIELD(HrefItems),
      CAV_FIELD(ItemsDisplayedCount),
      CAV_FIELD(ItemsTotalCount),
  });
  return s;
}

std::vector<RawJson> PropertyContainer::Values() const {
  for (const RawJson* single : {&Content, &ContentMap, &Application, &AppSession, &BioSample,
                                &Dataset, &File, &SampleLibrary, &LibraryPool, &Project, &Run,
                                &Subject, &User}) {
    if (!single->empty()) return {*single};
  }
  for (const List<RawJson>* list :
       {&Items, &ContentItems, &ApplicationItems, &AppSessionItems, &BioSampleItems,
        &DatasetItems, &FileItems, &SampleLibraryItems, &LibraryPoolItems, &ProjectItems,
        &RunItems, &SubjectItems, &UserItems}) {
    if (!list->null()) return std::vector<RawJson>(list->begin(), list->end());
  }
  return {};
}

std::optional<RawJson> PropertyContainer::Value() const {
  auto v = Values();
  if (v.empty()) return std::nullopt;
  return v.front();
}

connector::ConstructorFn StringValue() {
  return [](const ConnectorPtr&, const json& item) -> Result<connector::Item> {
    if (!item.is_string()) return Error::New("property value is not a JSON string");
    return connector::Item(item.get<std::string>());
  };
}

connector::ConstructorFn PropertyConstructor() {
  return [](const ConnectorPtr& c, const json& item) -> Result<connector::Item> {
    auto p = std::make_shared<Property>(c, std::make_shared<PropertyRecord>());
    CAV_RETURN_IF_ERROR(schema::DecodeInto(schema::MutRef(p->record()), item));
    return connector::Item(p);
  };
}

namespace {

Result<json> ParseRaw(const RawJson& raw) {
  json value = json::parse(raw.text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error::New("cannot decode property value: it is not valid JSON");
  return value;
}

// Wraps a value constructor so that each paged item, a property container,
// hands exactly one value to it.
connector::ConstructorFn ContainerItem(connector::ConstructorFn values) {
  return [values](const ConnectorPtr& c, const json& item) -> Result<connector::Item> {
    PropertyContainer container;
    CAV_RETURN_IF_ERROR(schema::DecodeInto(schema::MutRef(container), item));
    auto v = container.Values();
    if (v.empty()) return Error::New("No values for property");
    if (v.size() != 1) {
      return base::Errorf("Found {} items in property items container; expected exactly 1", v.size());
    }
    CAV_ASSIGN_OR_RETURN(json value, ParseRaw(v.front()));
    return values(c, value);
  };
}

// The values a reply carried, followed by a failure instead of the end.
class HeldValues final : public connector::Paginator {
 public:
  HeldValues(std::vector<connector::Item> values, std::int64_t total, Error missing)
      : values_(std::move(values)), total_(total), missing_(std::move(missing)) {}
  Result<connector::Item> Next() override {
    if (next_ < values_.size()) return values_[next_++];
    return missing_;
  }
  Result<std::int64_t> Total() override { return total_; }

 private:
  std::vector<connector::Item> values_;
  size_t next_ = 0;
  std::int64_t total_;
  Error missing_;
};

// The flat JSON object of a property, members in the record's order.
// Container lists that are present but empty are written as [] at their
// place (absent ones are left out).
nlohmann::ordered_json EncodeProperty(const Property& p) {
  nlohmann::ordered_json encoded = schema::Encode(schema::Ref(p.record()));
  const PropertyContainer& c = p.record();
  const std::pair<std::string_view, const List<RawJson>*> lists[] = {
      {"Items", &c.Items}, {"ContentItems", &c.ContentItems},
      {"ApplicationItems", &c.ApplicationItems}, {"AppSessionItems", &c.AppSessionItems},
      {"BioSampleItems", &c.BioSampleItems}, {"DatasetItems", &c.DatasetItems},
      {"FileItems", &c.FileItems}, {"SampleLibraryItems", &c.SampleLibraryItems},
      {"LibraryPoolItems", &c.LibraryPoolItems}, {"ProjectItems", &c.ProjectItems},
      {"RunItems", &c.RunItems}, {"SubjectItems", &c.SubjectItems}, {"UserItems", &c.UserItems}};
  auto presentEmpty = [&](std::string_view key) {
    for (const auto& [name, list] : lists) {
      if (name == key) return !list->null() && list->empty();
    }
    return false;
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const schema::FlatField& f : PropertyRecord::schema().jsonFields()) {
    std::string key(f.field->key);
    if (auto it = encoded.find(key); it != encoded.end()) {
      out[key] = std::move(*it);
    } else if (presentEmpty(key)) {
      out[key] = nlohmann::ordered_json::array();
    }
  }
  return out;
}

Result<connector::Url> PropertyURL(const ConnectorPtr& c, const connector::Linker& entity,
                                   const std::string* name) {
  if (name == nullptr) return HrefURL(c, entity.Href(), "/properties");
  return HrefURL(c, entity.Href(), "/properties/%s", {*name});
}

}  // namespace

Result<connector::PaginatorPtr> Property::Items(connector::ConstructorFn constructor) const {
  if (!constructor) {
    constructor = PropertyType(Type());
    if (!constructor) {
      return base::Errorf("Unknown or unsupported automatic decoding of property type {}", Type());
    }
  }
  const auto values = Values();
  const auto& r = record();
  // The total says whether the reply holds every value; the displayed count
  // may be left out by the service and says nothing more. A reply without a
  // total is taken as complete: nothing says more exist.
  const bool partial = r.ItemsTotalCount.has_value() &&
                       static_cast<std::int64_t>(values.size()) != *r.ItemsTotalCount;
  if (partial && !r.HrefItems.empty()) {
    // Read as every link of a reply is, then only the path it resolves to
    // is used: the items are read from our own server.
    auto link = base::ResolveLink(connector()->Host(), "HrefItems", r.HrefItems);
    if (!link.ok()) return link.error().Wrap("Failed to parse HrefItems of property");
    connector::Url url = connector()->Host();
    url.path = link->path;
    CAV_ASSIGN_OR_RETURN(connector::Query q, url.query());
    for (const auto& [k, v] : params) q[k] = {v};
    url.SetQuery(q);
    return connector::NewPaginator(connector(), std::move(url), ContainerItem(constructor));
  }
  std::vector<connector::Item> decoded;
  for (const auto& v : values) {
    CAV_ASSIGN_OR_RETURN(json value, ParseRaw(v));
    CAV_ASSIGN_OR_RETURN(connector::Item item, constructor(connector(), value));
    decoded.push_back(std::move(item));
  }
  if (partial && static_cast<std::int64_t>(values.size()) < *r.ItemsTotalCount) {
    // Without a link the rest cannot be read: the values at hand are handed
    // out, then the reader learns that the list is incomplete.
    return connector::PaginatorPtr(std::make_shared<HeldValues>(
        std::move(decoded), *r.ItemsTotalCount,
        base::Errorf("property {} holds {} of its {} values and has no HrefItems to read the rest",
                     base::http::CapReplyText(base::Quote(Name())), values.size(), *r.ItemsTotalCount)));
  }
  return connector::PaginatorPtr(connector::NewVirtualPager(std::move(decoded)));
}

namespace property {

namespace {

// The JSON text of a string value. A text that is not valid UTF-8 has no
// JSON form: it is kept as it is, and the encoder of the request body, which
// writes a member that is not JSON as a string, then refuses it naming the
// member ("Properties[0].Content"), before anything is sent.
RawJson StringJson(const std::string& value) {
  auto text = connector::BodyJson(json(value));
  return RawJson{text.ok() ? std::move(text).value() : value};
}

}  // namespace

PropertyPtr NewString(const std::string& name, const std::string& description,
                      const std::string& value) {
  auto p = std::make_shared<Property>();
  p->record().Name = name;
  p->record().Description = description;
  p->record().Type = "string";
  p->record().Content = StringJson(value);
  return p;
}

PropertyPtr NewStringItems(const std::string& name, const std::string& description,
                           const std::vector<std::string>& values) {
  auto p = std::make_shared<Property>();
  p->record().Name = name;
  p->record().Description = description;
  p->record().Type = "string[]";
  p->record().Items.MarkPresent();
  for (const auto& v : values) p->record().Items.push_back(StringJson(v));
  return p;
}

Result<PropertyPtr> GetWithParams(const ConnectorPtr& connector, const connector::Linker& entity,
                                  const std::string& name,
                                  const std::map<std::string, std::string>& params) {
  CAV_ASSIGN_OR_RETURN(connector::Url url, PropertyURL(connector, entity, &name));
  if (!params.empty()) {
    connector::Query q;
    for (const auto& [k, v] : params) q[k] = {v};
    url.SetQuery(q);
  }
  base::http::Request req;
  req.url = url.String();
  CAV_ASSIGN_OR_RETURN(connector::Payload payload, connector->Do(std::move(req)));
  auto p = std::make_shared<Property>(connector, std::make_shared<PropertyRecord>());
  CAV_RETURN_IF_ERROR(DecodePayload(schema::MutRef(p->record()), payload));
  p->params = params;
  return p;
}

Result<connector::PaginatorPtr> All(const ConnectorPtr& connector, const connector::Linker& entity) {
  CAV_ASSIGN_OR_RETURN(connector::Url url, PropertyURL(connector, entity, nullptr));
  return connector::NewPaginator(connector, std::move(url), PropertyConstructor());
}

std::vector<PropertyPtr> FromPager(connector::Paginator& pager, Error* error) {
  std::vector<PropertyPtr> out;
  Error err = connector::Walk(pager, [&](connector::Item& item) {
    if (auto* p = std::any_cast<PropertyPtr>(&item)) out.push_back(*p);
    return Error();
  });
  if (error != nullptr) *error = err;
  return out;
}

Error NameProblem(std::string_view name, bool forMaking) {
  if (name.empty()) return Error::New("the name is empty");
  if (name == "." || name == "..") {
    return base::Errorf("the name {} cannot be placed in a request path", base::Quote(name));
  }
  if (!forMaking) return Error();
  // A byte that is no UTF-8 is left to the body's encoder, which refuses it.
  if (auto control = base::utf8::FirstControl(name)) {
    return base::Errorf("the name holds the control character {}, which cannot be sent back in a request path",
                        base::Quote(*control));
  }
  return Error();
}

namespace {

// The body of Set; the encoder's failure when a text in it is not UTF-8.
Result<std::string> SetBody(const std::vector<PropertyPtr>& properties) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (size_t i = 0; i < properties.size(); ++i) {
    if (!properties[i]) return base::Errorf("nil property at index {}", i);
    // A property is known by its name alone: one that could not be read
    // back under it is refused here rather than left to the service.
    if (Error why = NameProblem(properties[i]->Name(), true)) {
      return base::Errorf("property at index {}: {}", i, why.message());
    }
    list.push_back(EncodeProperty(*properties[i]));
  }
  nlohmann::ordered_json body = {{"Properties", std::move(list)}};
  CAV_ASSIGN_OR_RETURN(std::string text, connector::BodyJson(body));
  return text + "\n";
}

}  // namespace

Error CheckSet(const std::vector<PropertyPtr>& properties) { return SetBody(properties).error(); }

Error Set(const ConnectorPtr& connector, const connector::Linker& entity,
          const std::vector<PropertyPtr>& properties) {
  CAV_ASSIGN_OR_RETURN(std::string body, SetBody(properties));
  CAV_ASSIGN_OR_RETURN(connector::Url url, PropertyURL(connector, entity, nullptr));
  base::http::Request req;
  req.method = "POST";
  req.url = url.String();
  req.body = std::move(body);
  auto reply = connector->Do(std::move(req));
  return reply.ok() ? Error() : reply.error();
}

Error Delete(const ConnectorPtr& connector, const connector::Linker& entity,
             const std::string& name) {
  CAV_RETURN_IF_ERROR(PropertyURL(connector, entity, &name).error());
  connector::Link link(entity.Href() + "/properties/" + base::PercentEncodeBlank20(name));
  return entity::Delete(connector, link);
}

}  // namespace property

connector::ConstructorFn PropertyType(const std::string& type) {
  std::string name = type;
  if (name.size() > 1 && name.ends_with("[]")) name.resize(name.size() - 2);
  if (name == "string") return StringValue();
  // The entity kinds ("run", "file", "sample", "dataset", "library",
  // "project", "appresult", "biosample", "appsession") map to their wrappers'
  // constructors; they are listed in PropertyWrapperTypes beside the wrappers.
  for (const auto& [kind, fn] : PropertyWrapperTypes()) {
    if (kind == name) return fn;
  }
  return nullptr;
}

}  // namespace cav::cartavokit::entity::types
