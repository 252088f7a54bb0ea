// The generic verb commands: written once, bound to an entity kind when the
// command trees are built. Each is an options record the parser fills and
// whose Execute the command hook runs; a builder makes a fresh record per
// mounted command and stores the kind in its member kind. What a found entity can do
// (archive, delete, rename, properties, attributes) is asked of the entity
// wrapper itself.
//
// The member kind is the shared kind value. In ListEntityCommand and AllHeadersCommand the
// parser descends into it, so the kind's own options (list filters,
// --app-version, --category, --samples) are options of those commands; in
// every other record it is marked no-flag. The positional words left over by
// the parser are ignored by every command here.
//
// Threads: none; every command runs on the command hook's thread.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "flags/record.h"
#include "handlers/args.h"
#include "handlers/transfer/download.h"
#include "handlers/encode.h"
#include "handlers/exporters.h"
#include "handlers/patterns.h"
#include "types/types.h"

namespace cav::commands {

using types::APIEntity;
using types::EntityPtr;

// get: the entity's record, one row per field of the kind's model.
struct GetEntityCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::EncodeHandler Encoder;
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// list: the kind's listing with its default columns, filtered and sorted.
struct ListEntityCommand : flags::Commander {
  handlers::FilteringEncodeHandler Encoder;
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// header: every field path of the kind's model as one JSON array; no
// connection is made.
struct AllHeadersCommand : flags::Commander {
  handlers::JSONExporter Exporter;
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct ListPropertiesCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::EncodeHandler Encoder;
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// Text and map properties print one compact JSON document per value; other
// properties refer to entities and print as a listing of their kind.
struct GetPropertyCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::EncodeHandler Encoder;
  std::string Name;  // --property-name
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// Names and contents pair up one to one (a name without a description of
// its own takes the last one given before it), or one name takes every
// content as one "string[]" property. Nothing is printed.
struct SetPropertyCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::EncodeHandler Encoder;  // accepted; nothing is printed
  std::vector<std::string> Name;         // --property-name
  std::vector<std::string> Description;  // --property-description
  std::vector<std::string> Content;      // --property-content
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct DeletePropertyCommand : flags::Commander {
  handlers::EntityHandler Entity;
  std::string Name;  // --property-name
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct ListAttributesCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::EncodeHandler Encoder;
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct GetAttributesCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::EncodeHandler Encoder;
  std::string Name;  // --attribute-name
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// content: the entity's files, "Id" and "Path" by default.
struct ListFileCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::FilterEncodeHandler Encoder;
  handlers::transfer::ExtensionsHandler Ext;         // "Filesystem Options"
  handlers::IncludeExcludeHandler IncludeExclude;  // "File Filtering"
  EntityPtr kind;
  std::vector<std::string> Headers;  // set by the builder
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// What a delete command holds for kinds that can delete data while keeping
// its metadata; the parser takes the options of the record it holds.
class Preserver {
 public:
  virtual ~Preserver() = default;
  virtual bool Preserve() const = 0;
};

struct MetadataPreservationArgument : Preserver, flags::DynamicRecordOf<MetadataPreservationArgument> {
  bool PreserveMetadata = false;  // --preserve-metadata
  bool Preserve() const override { return PreserveMetadata; }
  static const flags::FieldTable& FlagFields();
};

struct DeleteEntityCommand : flags::Commander {
  handlers::EntityHandler Entity;
  // Present only for kinds whose wrapper offers the preserving delete, so
  // only they have --preserve-metadata.
  std::shared_ptr<Preserver> Preservation;
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct ArchiveEntityCommand : flags::Commander {
  handlers::EntityHandler Entity;
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct UnarchiveEntityCommand : flags::Commander {
  handlers::EntityHandler Entity;
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// rename: an empty or missing --new fails before any request.
struct RenameEntityCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::EncodeHandler Encoder;
  std::string NewName;  // -r, --new
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct UpdateEntityCommand : flags::Commander {
  handlers::EntityHandler Entity;
  handlers::EncodeHandler Encoder;
  std::string Field;    // --field-name
  std::string Content;  // --field-content
  EntityPtr kind;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

struct BioSampleYieldCommand : flags::Commander {
  handlers::EntityHandler Entity;
  EntityPtr kind;
  handlers::EncodeHandler Encoder;
  base::Error Execute(const std::vector<std::string>& args) override;
  static const flags::FieldTable& FlagFields();
};

// One attribute row.
struct Attribute {
  std::string Name;
  schema::JsonValue Value;
  static const schema::RecordSchema& schema();
};

// The single attribute group's object: "Dataset has no attributes" without
// a group, "Dataset has more than one attribute group" with several.
base::Result<schema::JsonValue> GetNestedAttributeMap(
    const cartavokit::entity::types::AttributeMap& attributes);

}  // namespace cav::commands
