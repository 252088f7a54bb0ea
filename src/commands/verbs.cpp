/*
 * Carries out the commands that act on one kind of entity: showing, listing, renaming, updating,
 * archiving and deleting entities, and working with their properties, attributes, files and
 * yields. Most Execute bodies find the entity through Entity.Find, ask EntityOperation whether the
 * found object has the needed capability, call it, and hand any records to Encoder with the column
 * names. Each failing step returns at once, so the order of steps decides what has been requested
 * or changed when a command fails. The kind must be set before Execute runs, since it is
 * dereferenced without a check. Each FlagFields describes its command's members for the option
 * parser.
 */
#include "commands/verbs.h"

#include <nlohmann/json.hpp>

#include "base/http.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/capabilities.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/io/download.h"
#include "cli/fields/fields.h"
#include "cli/logger/logger.h"
#include "handlers/values.h"
#include "schema/schema_builder.h"
#include "types/property/content_map.h"

namespace cav::commands {

namespace connector = cartavokit::connector;
namespace models = cartavokit::entity::models;
namespace w = cartavokit::entity::types;
namespace fields = cli::fields;
using base::Error;
using base::Errorf;
using base::Result;

// Declarations shared by the records.
namespace {

// Attribute texts shared by the field tables, so that the same group is spelled alike in each
// command. kNoFlag marks a member that a table lists although it is not an option.
constexpr const char* kEntityGroup = R"(group:"Entity Options")";
constexpr const char* kEncoderGroup = R"(group:"Encoder Options")";
constexpr const char* kNoFlag = R"(no-flag:"true")";

// The found entity's operation I, or the failure naming the kind's record.
template <class I>
Result<const I*> EntityOperation(const APIEntity& entity, const types::Entity& kind, std::string_view what) {
  // The capability is tested on the found object at run time, so a kind without it gives a
  // readable error. The pointer returned is not owned: callers keep their entity in scope for as
  // long as they use it.
  if (const I* op = w::As<I>(*entity)) return op;
  return Errorf("type {} does not support {}", types::KindTypeName(kind), what);
}

Result<std::vector<std::string>> ModelColumns(const EntityPtr& kind) {
  return handlers::FlattenedColumns(std::any(kind));
}

fields::Value PropertyValue(const w::PropertyPtr& p) {
  // The reference points into the record held by p, so p is handed over together with it.
  return fields::Value::Record(schema::Ref(p->record()), p);
}

// The JSON text of one property value on one line.
Result<std::string> CompactValue(const connector::Item& item) {
  nlohmann::json value;
  // std::any_cast matches the exact stored type, so each form an item can take is tried by name.
  // What none of them matches goes through the general conversion, where text and JSON are
  // accepted and a record is refused.
  if (const auto* map = std::any_cast<std::shared_ptr<types::property::ContentMap>>(&item)) {
    value = (*map)->MarshalJSON();
  } else if (const auto* j = std::any_cast<nlohmann::json>(&item)) {
    value = *j;
  } else if (const auto* s = std::any_cast<std::string>(&item)) {
    value = *s;
  } else {
    fields::Value v = handlers::ItemValue(item);
    if (v.type() == fields::Value::Type::Text) {
      value = v.text();
    } else if (v.type() == fields::Value::Type::Json) {
      value = v.json();
    } else {
      return Errorf("cannot write a property value of type {}", types::TypeName(item));
    }
  }
  // The value was gathered in a plain nlohmann::json, which keeps object keys sorted, so the keys
  // come out in name order even after the conversion to ordered_json.
  return handlers::JSONText(nlohmann::ordered_json(value), "", "", true);
}

Error WriteOut(std::string_view text) {
  // A missing or failing writer is returned as an error, so a caller that writes line by line can
  // stop at the first line that does not get out.
  auto out = cli::logger::Log().Out;
  if (!out) return Error::New("no output writer");
  auto written = out->Write(text);
  if (!written.ok()) return written.error();
  return {};
}

}  // namespace

// ---- get ----

Error GetEntityCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  // The columns are taken from the kind's whole model, where the list command uses the shorter set
  // of default headers.
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> columns, ModelColumns(kind));
  return Encoder.EncodeVertical(handlers::EntityValue(entity), columns);
}

const flags::FieldTable& GetEntityCommand::FlagFields() {
  using Self = GetEntityCommand;
  // Built on the first call and kept for the life of the program, which is why a reference can be
  // returned. It holds member pointers, not addresses, so one table serves every object of the
  // class; the other commands follow the same pattern.
  static const auto table = flags::Table<Self>(flags::Field("Entity", &Self::Entity, kEntityGroup),
                                               flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
                                               flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

// ---- list ----

Error ListEntityCommand::Execute(const std::vector<std::string>&) {
  // A bad filter expression or duration fails before any request.
  CAV_RETURN_IF_ERROR(Encoder.Check());
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  CAV_ASSIGN_OR_RETURN(types::PaginatorPtr listing, kind->Filter(instance));
  Encoder.KeepList = true;
  // The paginator itself goes to the encoder and no rows are gathered here, so a failure on a
  // later page comes back from this call.
  return Encoder.EncodeHorizontal(fields::Value::Paginator(listing), kind->DefaultHeaders());
}

const flags::FieldTable& ListEntityCommand::FlagFields() {
  using Self = ListEntityCommand;
  static const auto table = flags::Table<Self>(flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
                                               flags::Field("kind", &Self::kind));
  return table;
}

// ---- header ----

Error AllHeadersCommand::Execute(const std::vector<std::string>&) {
  // Worked out before the output is opened, so a kind whose columns cannot be found leaves the
  // output untouched.
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> columns, ModelColumns(kind));
  CAV_ASSIGN_OR_RETURN(auto file, Exporter.Open());
  // NoPretty wins over any Indent that was given: an empty indent is set in its place.
  file->SetIndent("", Exporter.NoPretty ? "" : Exporter.Indent);
  return file->Encode(nlohmann::json(columns));
}

const flags::FieldTable& AllHeadersCommand::FlagFields() {
  using Self = AllHeadersCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Exporter", &Self::Exporter, R"(group:"JSON Options")"), flags::Field("kind", &Self::kind));
  return table;
}

// ---- properties ----

Error ListPropertiesCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  // This check has to follow the lookup because it looks at the found object, not at the kind.
  CAV_ASSIGN_OR_RETURN(auto lister, EntityOperation<w::PropertyLister>(entity, *kind, "listing properties"));
  CAV_ASSIGN_OR_RETURN(std::vector<w::PropertyPtr> properties, lister->Properties());
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> columns, types::DefaultPropertyHeaders());
  std::vector<fields::Value> rows;
  // Each row carries its property pointer along with the record, so the rows do not depend on the
  // properties vector.
  for (const auto& p : properties) rows.push_back(PropertyValue(p));
  // Properties and attributes are known by their names.
  Encoder.TerseTemplate = "{{.Name}}";
  return Encoder.EncodeHorizontal(fields::Value::List(std::move(rows)), columns);
}

const flags::FieldTable& ListPropertiesCommand::FlagFields() {
  using Self = ListPropertiesCommand;
  static const auto table = flags::Table<Self>(flags::Field("Entity", &Self::Entity, kEntityGroup),
                                               flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
                                               flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

namespace {

// A property is known by its name alone: one that cannot be sent in its
// path (or, for making, read back there later) is refused before the entity
// is even looked up, naming the option.
Error CheckPropertyName(const std::string& name, bool forMaking) {
  // Emptiness is tested first to get its own message. Setting a property passes forMaking as true;
  // getting and deleting pass false, so the rule for new names does not stand in the way of
  // reading or removing an existing one.
  if (name.empty()) return handlers::EmptyOptionValue("--property-name", "a property name");
  if (Error why = w::property::NameProblem(name, forMaking)) {
    return Errorf("invalid argument for flag `--property-name' (expected a property name): {}", why.message());
  }
  return {};
}

}  // namespace

Error GetPropertyCommand::Execute(const std::vector<std::string>&) {
  CAV_RETURN_IF_ERROR(CheckPropertyName(Name, false));
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  CAV_ASSIGN_OR_RETURN(auto getter, EntityOperation<w::PropertyGetter>(entity, *kind, "getting properties"));
  CAV_ASSIGN_OR_RETURN(w::PropertyPtr property, getter->Property(Name));
  const std::string& type = property->Type();
  // A prefix test, so a type that starts with "map" and goes on, as a list type would, is treated
  // as a map too; the "string" test below works the same way.
  const bool isMap = type.starts_with("map");
  // For maps the constructor is passed in so that the items arrive as ContentMap objects, the
  // first form CompactValue looks for.
  CAV_ASSIGN_OR_RETURN(types::PaginatorPtr items,
                       isMap ? property->Items(types::property::ConstructContentMap) : property->Items());
  // Maps and strings are written as one JSON text per line, directly to the output and not through
  // Encoder. Other types have fields worth a table and take the path at the end.
  if (isMap || type.starts_with("string")) {
    // Each value is written as soon as it is read, so a page that fails
    // later leaves the values before it written; the first failure, of
    // paging or of writing, ends the walk.
    return connector::Walk(*items, [](connector::Item& item) -> Error {
      CAV_ASSIGN_OR_RETURN(std::string line, CompactValue(item));
      line += '\n';
      return WriteOut(line);
    });
  }
  // The columns depend on this property, not just on the kind, so they can be asked for only once
  // it has been fetched.
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> columns, types::ExtendedPropertyHeaders(*property));
  return Encoder.EncodeHorizontal(fields::Value::Paginator(items), columns);
}

const flags::FieldTable& GetPropertyCommand::FlagFields() {
  using Self = GetPropertyCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, kEntityGroup), flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("Name", &Self::Name, R"(long:"property-name" required:"true" description:"Name of property to get")"),
      flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

Error SetPropertyCommand::Execute(const std::vector<std::string>&) {
  // All names are checked before any property is built, so one bad name among several stops the
  // command with nothing sent.
  for (const auto& name : Name) CAV_RETURN_IF_ERROR(CheckPropertyName(name, true));
  std::vector<w::PropertyPtr> properties;
  // With equal counts, names and contents pair up by position. One name with one content also
  // lands here and makes a plain string, not a list of one.
  if (Name.size() == Content.size()) {
    std::string description;
    for (size_t i = 0; i < Name.size(); ++i) {
      // The last description given carries on to the names after it: names a, b, c with
      // descriptions x, y get x, y, y. Without any description they all stay empty.
      if (i < Description.size()) description = Description[i];
      properties.push_back(w::property::NewString(Name[i], description, Content[i]));
    }
  } else if (Name.size() == 1 && Content.size() >= 2) {
    // One name with two or more contents makes a single property holding a list, which has room
    // for one description only.
    if (Description.size() > 1) return Error::New("too many descriptions");
    properties.push_back(
        w::property::NewStringItems(Name[0], Description.empty() ? "" : Description[0], Content));
  } else {
    // Reached when the pairing would be a guess, for example 2 names with 3 contents, or 1 name
    // with none.
    return Errorf("mismatching quantities trying to set properties: There were {} names and {} contents.",
                  Name.size(), Content.size());
  }
  // What the request would refuse to send is refused before the entity is
  // looked up.
  CAV_RETURN_IF_ERROR(w::property::CheckSet(properties));
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  CAV_ASSIGN_OR_RETURN(auto setter, EntityOperation<w::PropertySetter>(entity, *kind, "setting properties"));
  // The properties go out in one call, so this command does not loop over separate requests
  // itself.
  return setter->SetProperties(properties);
}

const flags::FieldTable& SetPropertyCommand::FlagFields() {
  using Self = SetPropertyCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, kEntityGroup), flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("Name", &Self::Name, R"(long:"property-name" required:"true" description:"Name of property to set")"),
      flags::Field("Description", &Self::Description,
                   R"(long:"property-description" description:"Description of property to set")"),
      flags::Field("Content", &Self::Content,
                   R"(long:"property-content" required:"true" description:"Content of property to set")"),
      flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

Error DeletePropertyCommand::Execute(const std::vector<std::string>&) {
  CAV_RETURN_IF_ERROR(CheckPropertyName(Name, false));
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance instance, handlers::GlobalInstance());
  // Deleting a property is not asked of the entity as a capability: the request goes through the
  // connector of the global instance, with the entity and the property name to identify it.
  return w::property::Delete(instance.Connector(), *entity, Name);
}

const flags::FieldTable& DeletePropertyCommand::FlagFields() {
  using Self = DeletePropertyCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, kEntityGroup),
      flags::Field("Name", &Self::Name, R"(long:"property-name" required:"true" description:"Name of property to get")"),
      flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

// ---- attributes ----

const schema::RecordSchema& Attribute::schema() {
  using Self = Attribute;
  // The terse template "{{.Name}}" used by the attribute commands relies on the field being called
  // Name here.
  static const schema::RecordSchema s("Attribute", {
      CAV_FIELD(Name),
      CAV_FIELD(Value),
  });
  return s;
}

Result<schema::JsonValue> GetNestedAttributeMap(const w::AttributeMap& attributes) {
  // Exactly one group is accepted, because the rows built from it do not carry a group name and
  // two groups could not be told apart. {"g": {"a": 1}} gives {"a": 1}; the key "g" is dropped.
  if (attributes.empty()) return Error::New("Dataset has no attributes");
  if (attributes.size() > 1) return Error::New("Dataset has more than one attribute group");
  return attributes.begin()->second;
}

namespace {

// The rows of the single attribute group, in name order.
Result<std::vector<Attribute>> AttributeRows(const w::AttributeLister& lister) {
  CAV_ASSIGN_OR_RETURN(schema::JsonValue group, GetNestedAttributeMap(lister.Attributes()));
  // items() also works on arrays, with the indexes as keys, and on plain values, with an empty
  // key. Without this test such a group would turn into rows with meaningless names.
  if (!group.get().is_object()) return Error::New("the attribute group is not an object");
  std::vector<Attribute> rows;
  for (const auto& [name, value] : group.get().items()) rows.push_back({name, schema::JsonValue(value)});
  return rows;
}

}  // namespace

Error ListAttributesCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  CAV_ASSIGN_OR_RETURN(auto lister, EntityOperation<w::AttributeLister>(entity, *kind, "listing attributes"));
  CAV_ASSIGN_OR_RETURN(std::vector<Attribute> rows, AttributeRows(*lister));
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> columns, types::DefaultAttributeHeaders());
  std::vector<fields::Value> values;
  // The rows are moved into values that own them, so `rows` must not be read after this loop.
  for (auto& row : rows) values.push_back(fields::Value::Own(std::move(row)));
  Encoder.TerseTemplate = "{{.Name}}";
  return Encoder.EncodeHorizontal(fields::Value::List(std::move(values)), columns);
}

const flags::FieldTable& ListAttributesCommand::FlagFields() {
  using Self = ListAttributesCommand;
  static const auto table = flags::Table<Self>(flags::Field("Entity", &Self::Entity, kEntityGroup),
                                               flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
                                               flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

Error GetAttributesCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  CAV_ASSIGN_OR_RETURN(auto lister, EntityOperation<w::AttributeLister>(entity, *kind, "getting attributes"));
  CAV_ASSIGN_OR_RETURN(std::vector<Attribute> rows, AttributeRows(*lister));
  CAV_ASSIGN_OR_RETURN(std::vector<std::string> columns, types::DefaultAttributeHeaders());
  // The match is exact and case-sensitive. Keys of a JSON object are unique, so the first hit is
  // the only one, and returning at once means the moved-from row is not touched again.
  for (auto& row : rows) {
    if (row.Name != Name) continue;
    Encoder.TerseTemplate = "{{.Name}}";
    return Encoder.EncodeVertical(fields::Value::Own(std::move(row)), columns);
  }
  // Reached only when the entity has a usable attribute group without this name; an entity with no
  // group at all has already failed in AttributeRows.
  return Errorf("could not find attribute name {}", Name);
}

const flags::FieldTable& GetAttributesCommand::FlagFields() {
  using Self = GetAttributesCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, kEntityGroup), flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("Name", &Self::Name,
                   R"(long:"attribute-name" required:"true" description:"Name of attribute to get")"),
      flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

// ---- content ----

Error ListFileCommand::Execute(const std::vector<std::string>&) {
  // The getter reports failure in a field of its result, not as a Result, so the error is tested
  // by hand before the container is used.
  handlers::GetterResult got = Entity.Getter(*kind, Ext.Extensions);
  if (got.error) return got.error;
  std::vector<fields::Value> files;
  while (true) {
    auto file = got.container->NextFile();
    if (!file.ok()) {
      // The end of the listing arrives as an error value too. It has to be told apart from a real
      // failure, or each listing would end as a failed command.
      if (connector::IsEndOfData(file.error())) break;
      return file.error();
    }
    // The path is tested only when a filter is in force. A filter that fails ends the command
    // instead of dropping the file.
    if (IncludeExclude.Active()) {
      CAV_ASSIGN_OR_RETURN(bool included, handlers::ApplyFilters((*file)->FilePath()));
      if (!included) continue;
    }
    // Files are collected before anything is encoded, so a listing that breaks off halfway prints
    // no partial table.
    files.push_back(handlers::transfer::FileValue(*file));
  }
  return Encoder.EncodeHorizontal(fields::Value::List(std::move(files)), Headers);
}

const flags::FieldTable& ListFileCommand::FlagFields() {
  using Self = ListFileCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, kEntityGroup), flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("Ext", &Self::Ext, R"(group:"Filesystem Options")"),
      flags::Field("IncludeExclude", &Self::IncludeExclude, R"(group:"File Filtering")"),
      flags::Field("kind", &Self::kind, kNoFlag), flags::Opaque("Headers", &Self::Headers, kNoFlag));
  return table;
}

// ---- delete, archive, unarchive ----

const flags::FieldTable& MetadataPreservationArgument::FlagFields() {
  // Kept as a table of its own so that the delete command can hold the option as a member that may
  // be absent.
  static const auto table = flags::Table<MetadataPreservationArgument>(flags::Field(
      "PreserveMetadata", &MetadataPreservationArgument::PreserveMetadata,
      R"(long:"preserve-metadata" description:"delete data but preserve metadata")"));
  return table;
}

Error DeleteEntityCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  // An absent Preservation means a plain delete. When preserving is asked for, the entity must
  // support exactly that: if it does not, the command fails and does not fall back to deleting the
  // metadata as well.
  if (Preservation && Preservation->Preserve()) {
    CAV_ASSIGN_OR_RETURN(auto deleter, EntityOperation<w::PreserveMetadataDeleter>(entity, *kind, "deleting with metadata preserved"));
    return deleter->DeletePreserveMetadata();
  }
  CAV_ASSIGN_OR_RETURN(auto deleter, EntityOperation<w::Deleter>(entity, *kind, "deleting"));
  return deleter->Delete();
}

const flags::FieldTable& DeleteEntityCommand::FlagFields() {
  using Self = DeleteEntityCommand;
  static const auto table = flags::Table<Self>(flags::Field("Entity", &Self::Entity, kEntityGroup),
                                               flags::Field("Preservation", &Self::Preservation),
                                               flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

Error ArchiveEntityCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  // Archiving is checked as a capability of its own, separate from unarchiving, so a kind may
  // support one and not the other. The command prints no record on success.
  CAV_ASSIGN_OR_RETURN(auto archiver, EntityOperation<w::Archiver>(entity, *kind, "archiving"));
  return archiver->Archive();
}

const flags::FieldTable& ArchiveEntityCommand::FlagFields() {
  using Self = ArchiveEntityCommand;
  static const auto table = flags::Table<Self>(flags::Field("Entity", &Self::Entity, kEntityGroup),
                                               flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

Error UnarchiveEntityCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  CAV_ASSIGN_OR_RETURN(auto unarchiver, EntityOperation<w::Unarchiver>(entity, *kind, "unarchiving"));
  // The result of the operation is the result of the command; the entity is not fetched again to
  // show its new state.
  return unarchiver->Unarchive();
}

const flags::FieldTable& UnarchiveEntityCommand::FlagFields() {
  using Self = UnarchiveEntityCommand;
  static const auto table = flags::Table<Self>(flags::Field("Entity", &Self::Entity, kEntityGroup),
                                               flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

// ---- rename, update, yield ----

Error RenameEntityCommand::Execute(const std::vector<std::string>&) {
  // An empty name would rename the entity to nothing.
  if (NewName.empty()) return Error::New("a new name is required");
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  // An unchanged name is refused before the capability check and before any rename request. The
  // comparison is exact, so a change of letter case alone still counts as a new name.
  if (entity->Name() == NewName) return Errorf("Entity is already named '{}'", NewName);
  CAV_ASSIGN_OR_RETURN(auto renamer, EntityOperation<w::Renamer>(entity, *kind, "renaming"));
  // Logged before the call, while the entity is still known by its old name. The id and the old
  // name come from a service reply and pass through CapReplyText; the new name is the user's own
  // text and is logged as given.
  cli::logger::Log().Infof("Renaming entity with ID {} from {} to {}", base::http::CapReplyText(entity->ID()),
                           base::http::CapReplyText(entity->Name()), NewName);
  CAV_RETURN_IF_ERROR(renamer->Rename(NewName));
  // The entity found at the start is encoded again without a second lookup, so the output shows
  // whatever the rename left in that object.
  return Encoder.EncodeHorizontal(handlers::EntityValue(entity), kind->DefaultHeaders());
}

const flags::FieldTable& RenameEntityCommand::FlagFields() {
  using Self = RenameEntityCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, kEntityGroup), flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("NewName", &Self::NewName, R"(short:"r" long:"new" description:"New entity name")"),
      flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

Error UpdateEntityCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  CAV_ASSIGN_OR_RETURN(auto updater, EntityOperation<w::Updater>(entity, *kind, "updating"));
  // Field and Content are passed on as given: which fields exist and what they accept is decided
  // by the updater, not here. As with renaming, the same object is then shown.
  CAV_RETURN_IF_ERROR(updater->Update(Field, Content));
  return Encoder.EncodeHorizontal(handlers::EntityValue(entity), kind->DefaultHeaders());
}

const flags::FieldTable& UpdateEntityCommand::FlagFields() {
  using Self = UpdateEntityCommand;
  static const auto table = flags::Table<Self>(
      flags::Field("Entity", &Self::Entity, kEntityGroup), flags::Field("Encoder", &Self::Encoder, kEncoderGroup),
      flags::Field("Field", &Self::Field,
                   R"(long:"field-name" required:"true" description:"Name of the field to update")"),
      flags::Field("Content", &Self::Content,
                   R"(long:"field-content" required:"true" description:"Content of field to update")"),
      flags::Field("kind", &Self::kind, kNoFlag));
  return table;
}

Error BioSampleYieldCommand::Execute(const std::vector<std::string>&) {
  CAV_ASSIGN_OR_RETURN(APIEntity entity, Entity.Find(*kind));
  // Yields belong to the concrete biosample class and are not reached through EntityOperation,
  // hence the cast. It gives null when the command was set up with another kind, and otherwise
  // points into `entity`, which must stay in scope.
  const auto* biosample = dynamic_cast<const w::BioSample*>(entity.get());
  if (biosample == nullptr) return Error::New("failed getting biosample");
  CAV_ASSIGN_OR_RETURN(std::vector<models::BioSampleYield> yields, biosample->Yields());
  std::vector<fields::Value> rows;
  // Each yield is moved into a value that owns it, so nothing refers back to `yields` while the
  // table is written.
  for (auto& y : yields) rows.push_back(fields::Value::Own(std::move(y)));
  // A yield is known by its library prep.
  Encoder.TerseTemplate = "{{.LibraryPrep.Id}}";
  // The columns are fixed here and not taken from the kind, since the rows are yield records, not
  // biosamples. A dotted name reaches into the nested library prep record.
  return Encoder.EncodeHorizontal(fields::Value::List(std::move(rows)),
                                  {"LibraryPrep.Name", "LibraryPrep.Id", "TotalActualYield"});
}

const flags::FieldTable& BioSampleYieldCommand::FlagFields() {
  using Self = BioSampleYieldCommand;
  static const auto table = flags::Table<Self>(flags::Field("Entity", &Self::Entity, kEntityGroup),
                                               flags::Field("kind", &Self::kind, kNoFlag),
                                               flags::Field("Encoder", &Self::Encoder, kEncoderGroup));
  return table;
}

}  // namespace cav::commands
