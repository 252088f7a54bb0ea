#include "commands/builders/builders.h"

#include <fmt/format.h>

#include <functional>

#include "cartavokit/entity/types/capabilities.h"
#include "commands/builders/mounted.h"
#include "commands/verbs.h"
#include "types/kinds.h"

namespace cav::commands::builders {

namespace caps = cartavokit::entity::types;
using caps::Capability;

bool Offers(const EntityPtr& kind, Verb verb) {
  const std::string name = kind->Name();
  const caps::CapabilitySet offered = caps::OfferedBy(*kind->Methods());
  switch (verb) {
    case Verb::Get: return types::IsEntityGetter(*kind);
    case Verb::List: return types::IsEntityLister(*kind) && name != types::kFile;
    case Verb::Header: return true;
    case Verb::Property: return offered.Has(Capability::Properties) && offered.Has(Capability::SetProperties);
    case Verb::Attribute: return offered.Has(Capability::Attributes);
    case Verb::Content: return offered.Has(Capability::Getter) && name != types::kFile;
    case Verb::Download: return offered.Has(Capability::Getter);
    case Verb::Delete: return offered.Has(Capability::Delete);
    case Verb::PreserveMetadata: return offered.Has(Capability::DeletePreserveMetadata);
    case Verb::Archive: return offered.Has(Capability::Archive);
    case Verb::Unarchive: return offered.Has(Capability::Unarchive);
    case Verb::Rename: return offered.Has(Capability::Rename);
    case Verb::Update: return offered.Has(Capability::Update);
    case Verb::Launch: return name == types::kApplication;
    case Verb::Yield: return name == types::kBioSample;
  }
  return false;
}

namespace {

using Maker = KindRecordMaker;

template <class R>
flags::Record Bound(const EntityPtr& kind) {
  auto record = std::make_shared<R>();
  record->T = kind;
  return flags::Record(record);
}

flags::Record MakeContent(const EntityPtr& kind) {
  auto record = std::make_shared<ListFileCommand>();
  record->T = kind;
  record->Headers = {"Id", "Path"};
  return flags::Record(record);
}

flags::Record MakeDelete(const EntityPtr& kind) {
  auto record = std::make_shared<DeleteEntityCommand>();
  record->T = kind;
  // Only kinds that can keep metadata get --preserve-metadata.
  if (Offers(kind, Verb::PreserveMetadata)) record->Preservation = std::make_shared<MetadataPreservationArgument>();
  return flags::Record(record);
}

constexpr const char* kDeleteLong =
    "Delete allows you to move an entity to your trash.\n"
    "\n"
    "Deleting an entity requires a token with the scope \"MOVETOTRASH GLOBAL\" and \"READ\" access to the "
    "target resource.\n"
    "Usually this is achieved with the default global scope \"READ GLOBAL\".";

constexpr const char* kLaunchLong =
    "Launch allows you to submit jobs.\n"
    "\n"
    "Launching an application requires a token with scope \"START APPLICATIONS\".";

// One per-kind builder: the test, the Short (with "{}" for the kind in
// article form, or bare), the Long and the record.
struct KindBuilder {
  Verb test;
  const char* shortFormat;
  bool bare;
  const char* longText;
  Maker make;
};

const KindBuilder kGetBuilder{Verb::Get, "Get detailed information about {}", false,
                              "Get allows you to inspect an entity.\n", Bound<GetEntityCommand>};
const KindBuilder kListBuilder{Verb::List, "List and filter all {}s", true,
                               "List allows you to report entities in various formats.\n", Bound<ListEntityCommand>};
const KindBuilder kContentBuilder{Verb::Content, "Show id and name of all files in {}", false,
                                  "File-related commands.\n", MakeContent};
const KindBuilder kDeleteBuilder{Verb::Delete, "Move {} to your trash", false, kDeleteLong, MakeDelete};
const KindBuilder kArchiveBuilder{Verb::Archive, "Move {} to long-term storage", false,
                                  "Archive allows you to move an entity to long term storage.",
                                  Bound<ArchiveEntityCommand>};
const KindBuilder kUnarchiveBuilder{Verb::Unarchive, "Restore {} from long-term storage", false,
                                    "Unarchive restores an entity from long term storage.",
                                    Bound<UnarchiveEntityCommand>};
const KindBuilder kRenameBuilder{Verb::Rename, "Rename {}", false, "", Bound<RenameEntityCommand>};
const KindBuilder kUpdateBuilder{Verb::Update, "Update {}", false, "", Bound<UpdateEntityCommand>};
const KindBuilder kYieldBuilder{Verb::Yield, "Get yield information for {}s", true, "", Bound<BioSampleYieldCommand>};
const KindBuilder kAttributeListBuilder{Verb::Attribute, "List all attributes in {}", false,
                                        "Property allows you to explore attributes.\n", Bound<ListAttributesCommand>};
const KindBuilder kAttributeGetBuilder{Verb::Attribute, "Get attributes of {} by name", false,
                                       "Property allows you to explore attributes.\n", Bound<GetAttributesCommand>};
const KindBuilder kHeadersBuilder{Verb::Header, "Show headers for {} entities", true, "", Bound<AllHeadersCommand>};

// The builders of commands other packages implement; absent until they do.
KindBuilder DownloadBuilder() {
  return {Verb::Download, "Download {}", false, "File-related commands.\n", ExportFilesMaker()};
}
KindBuilder LaunchBuilder() { return {Verb::Launch, "Launch {}s", true, kLaunchLong, LaunchMaker()}; }

std::string KindText(const EntityPtr& kind, const char* format, bool bare) {
  std::string name = kind->Name();
  return fmt::format(fmt::runtime(format), bare ? name : cli::PrependArticle(name));
}

// Appends the builder's child for the kind when its test passes and its
// record exists.
void AddKindChild(const KindBuilder& b, const EntityPtr& kind, cli::Command& parent, std::string name,
                  std::vector<std::string> aliases) {
  if (!b.make || !Offers(kind, b.test)) return;
  CommandPtr c = cli::NewCommand(std::move(name), std::move(aliases), KindText(kind, b.shortFormat, b.bare), b.longText);
  c->As = b.make(kind);
  parent.Add(std::move(c));
}

// The property records by verb word.
struct PropertyVerb {
  const char* word;
  Maker make;
};
const PropertyVerb kListProperties{"list", Bound<ListPropertiesCommand>};
const PropertyVerb kSetProperties{"set", Bound<SetPropertyCommand>};
const PropertyVerb kGetProperties{"get", Bound<GetPropertyCommand>};
const PropertyVerb kDeleteProperties{"delete", Bound<DeletePropertyCommand>};

void PropertySubCommandBuilder(const EntityPtr& kind, cli::Command& parent, std::string name,
                               std::vector<std::string> aliases, const PropertyVerb& verb) {
  if (!Offers(kind, Verb::Property)) return;
  CommandPtr c = cli::NewCommand(std::move(name), std::move(aliases),
                            fmt::format("{} properties of {}", verb.word, cli::PrependArticle(kind->Name())),
                            "Property allows you to explore properties.\n");
  c->As = verb.make(kind);
  parent.Add(std::move(c));
}

void PropertyCommandBuilder(const EntityPtr& kind, cli::Command& parent) {
  if (!Offers(kind, Verb::Property)) return;
  CommandPtr group = cli::NewCommand("property", {"properties"}, KindText(kind, "Manage properties on {}", false));
  PropertySubCommandBuilder(kind, *group, "list", {"all"}, kListProperties);
  PropertySubCommandBuilder(kind, *group, "set", {}, kSetProperties);
  PropertySubCommandBuilder(kind, *group, "get", {}, kGetProperties);
  PropertySubCommandBuilder(kind, *group, "delete", {}, kDeleteProperties);
  parent.Add(std::move(group));
}

void AttributeCommandBuilder(const EntityPtr& kind, cli::Command& parent) {
  if (!Offers(kind, Verb::Attribute)) return;
  CommandPtr group = cli::NewCommand("attribute", {"attributes"}, KindText(kind, "Manage attributes on {}", false));
  AddKindChild(kAttributeListBuilder, kind, *group, "list", {"all"});
  AddKindChild(kAttributeGetBuilder, kind, *group, "get", {});
  parent.Add(std::move(group));
}

// The noun-first children, in order.
struct NounChild {
  const char* name;
  std::vector<std::string> aliases;
  std::function<void(const EntityPtr&, cli::Command&, const NounChild&)> add;
};

std::function<void(const EntityPtr&, cli::Command&, const NounChild&)> With(KindBuilder b) {
  return [b](const EntityPtr& kind, cli::Command& parent, const NounChild& row) {
    AddKindChild(b, kind, parent, row.name, row.aliases);
  };
}

const std::vector<NounChild>& NounChildren() {
  static const std::vector<NounChild> rows = {
      {"get", {"info", "inspect"}, With(kGetBuilder)},
      {"list", {"filter", "list-all"}, With(kListBuilder)},
      {"header", {"headers"},
       With({Verb::Header, "List all available fields for {}", false, "", Bound<AllHeadersCommand>})},
      {"", {}, [](const EntityPtr& kind, cli::Command& parent, const NounChild&) { kind->Commands(parent); }},
      {"property", {}, [](const EntityPtr& kind, cli::Command& parent, const NounChild&) {
         PropertyCommandBuilder(kind, parent);
       }},
      {"attribute", {}, [](const EntityPtr& kind, cli::Command& parent, const NounChild&) {
         AttributeCommandBuilder(kind, parent);
       }},
      {"content", {"contents", "dir"}, With(kContentBuilder)},
      {"download", {}, [](const EntityPtr& kind, cli::Command& parent, const NounChild& row) {
         AddKindChild(DownloadBuilder(), kind, parent, row.name, row.aliases);
       }},
      {"delete", {"rm", "move-to-trash"}, With(kDeleteBuilder)},
      {"archive", {}, With(kArchiveBuilder)},
      {"unarchive", {}, With(kUnarchiveBuilder)},
      {"rename", {}, With(kRenameBuilder)},
      {"launch", {}, [](const EntityPtr& kind, cli::Command& parent, const NounChild& row) {
         AddKindChild(LaunchBuilder(), kind, parent, row.name, row.aliases);
       }},
      {"yield", {"yields"}, With(kYieldBuilder)},
      {"update", {}, With(kUpdateBuilder)},
  };
  return rows;
}

// Adds the mounted nodes whose records exist; returns whether any was added.
bool AddMounted(const std::vector<MountedNode>& nodes, cli::Command& parent) {
  bool any = false;
  for (const MountedNode& node : nodes) {
    CommandPtr c = cli::NewCommand(node.name, node.aliases, node.shortText, node.longText);
    if (node.make) {
      c->As = node.make();
    } else if (!AddMounted(node.children, *c)) {
      continue;
    }
    parent.Add(std::move(c));
    any = true;
  }
  return any;
}

// One verb-first command: its per-kind builder, the property and attribute
// nodes it holds, then its mounted children.
struct VerbRow {
  const char* name;
  std::vector<std::string> aliases;
  const char* shortText;
  const char* longText;
  std::function<KindBuilder()> perKind;  // empty: no kind children
  bool kindAliases = true;               // kind children get the alias kind+"s"
  const PropertyVerb* property = nullptr;
  const char* attributePrefix = nullptr;
  const KindBuilder* attribute = nullptr;
};

std::function<KindBuilder()> Fixed(const KindBuilder& b) {
  return [&b] { return b; };
}

const std::vector<VerbRow>& VerbRows() {
  static const std::vector<VerbRow> rows = {
      {"get", {"info", "inspect"}, "Get detailed information about an entity", "Get allows you to inspect an entity.\n",
       Fixed(kGetBuilder), true, &kGetProperties, "Get detailed information about", &kAttributeGetBuilder},
      {"list", {"filter", "list-all"}, "List and filter entities", "", Fixed(kListBuilder), true, &kListProperties,
       "List", &kAttributeListBuilder},
      {"set", {}, "Set properties in an entity", "", nullptr, true, &kSetProperties},
      {"create", {}, "Create an entity", "", nullptr},
      {"archive", {}, "Archive entities", "", Fixed(kArchiveBuilder)},
      {"unarchive", {}, "Restore entities from archival storage", "", Fixed(kUnarchiveBuilder)},
      {"delete", {"rm", "move-to-trash"}, "Move entities to your trash", kDeleteLong, Fixed(kDeleteBuilder), true,
       &kDeleteProperties},
      {"rename", {}, "Rename entities", "", Fixed(kRenameBuilder)},
      {"children", {"child"}, "Retrieve child entities", "", nullptr},
      {"logs", {"log"}, "Retrieve log files", "", nullptr},
      {"kill", {}, "Abort entities", "", nullptr},
      {"await", {}, "Await completion or status change", "", nullptr},
      {"content", {"contents", "dir"}, "Show all files in an entity", "File-related commands.\n",
       Fixed(kContentBuilder)},
      {"import", {}, "Import lane or workflow settings", "", nullptr},
      {"export", {}, "Export lane or workflow settings", "", nullptr},
      {"upload", {}, "Upload files to an entity", "", nullptr},
      {"download", {}, "Download files from an entity", "", DownloadBuilder},
      {"clear", {}, "Clear lane or workflow settings", "", nullptr},
      {"add", {}, "Add lane or workflow settings", "", nullptr},
      {"launch", {}, "Execute a task", kLaunchLong, LaunchBuilder},
      {"header", {"headers"}, "List headers for an entity", "", Fixed(kHeadersBuilder), false},
      {"copy", {"duplicate"}, "Copy an entity to a new location", "", nullptr},
      {"translate", {}, "Translate v1 <-> v2 entity IDs", "", nullptr},
      {"unlock", {}, "Unlock a locked entity", "", nullptr},
      {"link", {}, "Get a direct link for an entity", "", nullptr},
      {"accession", {}, "Register a new item", "", nullptr},
      {"update", {}, "Update entities", "", Fixed(kUpdateBuilder)},
      {"restore", {}, "Restore items", "", nullptr},
      {"empty", {}, "Empty a store", "", nullptr},
      {"seqstats", {}, "Sequencing stats", "", nullptr},
      {"yield", {"yields"}, "Return yield information for an entity", "", Fixed(kYieldBuilder)},
  };
  return rows;
}

std::vector<std::string> KindAliases(const EntityPtr& kind) { return {kind->Name() + "s"}; }

CommandPtr BuildVerb(const VerbRow& row, const std::vector<EntityPtr>& kinds) {
  CommandPtr verb = cli::NewCommand(row.name, row.aliases, row.shortText, row.longText);
  verb->Type = "action";
  if (row.perKind) {
    KindBuilder b = row.perKind();
    for (const EntityPtr& kind : kinds) {
      AddKindChild(b, kind, *verb, kind->Name(), row.kindAliases ? KindAliases(kind) : std::vector<std::string>{});
    }
  }
  // The property and attribute nodes stand even when no kind passes.
  if (row.property != nullptr) {
    CommandPtr node = cli::NewCommand("property", {"properties"}, fmt::format("{} properties", row.property->word));
    for (const EntityPtr& kind : kinds) PropertySubCommandBuilder(kind, *node, kind->Name(), KindAliases(kind), *row.property);
    verb->Add(std::move(node));
  }
  if (row.attribute != nullptr) {
    CommandPtr node = cli::NewCommand("attribute", {"attributes"}, fmt::format("{} attributes", row.attributePrefix));
    for (const EntityPtr& kind : kinds) AddKindChild(*row.attribute, kind, *node, kind->Name(), KindAliases(kind));
    verb->Add(std::move(node));
  }
  for (const MountedVerb& mounted : MountedVerbChildren()) {
    if (mounted.verb == row.name) AddMounted(mounted.children, *verb);
  }
  return verb;
}

}  // namespace

CommandPtr EntityCommandBuilder(const EntityPtr& kind) {
  CommandPtr node = cli::NewCommand(kind->Name(), KindAliases(kind), KindText(kind, "View and manage {}s", true));
  node->Type = "entity";
  for (const NounChild& row : NounChildren()) row.add(kind, *node, row);
  return node;
}

std::vector<CommandPtr> VerbCommands(const std::vector<EntityPtr>& kinds) {
  std::vector<CommandPtr> verbs;
  for (const VerbRow& row : VerbRows()) {
    CommandPtr verb = BuildVerb(row, kinds);
    // A verb none of whose commands exists yet is left out.
    if (!verb->Children.empty()) verbs.push_back(std::move(verb));
  }
  return verbs;
}

void RegisterEntityCommands(const std::vector<EntityPtr>& kinds) {
  for (const EntityPtr& kind : kinds) cli::Register(EntityCommandBuilder(kind));
}

void RegisterVerbCommands(const std::vector<EntityPtr>& kinds) {
  for (CommandPtr& verb : VerbCommands(kinds)) cli::Register(std::move(verb));
}

}  // namespace cav::commands::builders
