// The command trees: which verbs each kind is offered (from its wrapper's
// capabilities), the children of every noun-first command (of the kinds and
// of lane, manifest and workflow) and of the verb-first commands, with
// names, aliases, Shorts and the records they run, and the rows of the
// command table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/builders/builders.h"
#include "commands/builders/table.h"
#include "commands/entities/trash.h"
#include "commands/verbs.h"
#include "commands/workflows/thresholds.h"
#include "commands/workflows/workflow.h"
#include "types/kinds.h"
#include "types/types.h"

namespace {

using cav::commands::builders::CommandPtr;
using cav::commands::builders::Verb;
using cav::types::EntityPtr;

// The registered kind named exactly name, or null.
EntityPtr KindNamed(std::string_view name) {
  // An unknown name gives null. Only the sample-kind test checks for that; the other callers pass
  // names that have to be registered, and use the result directly.
  for (const EntityPtr& kind : cav::types::EntityTypes()) {
    if (kind->Name() == name) return kind;
  }
  return nullptr;
}

// Keeps the order of Children, so comparing the result with a list checks the order of the
// commands as well as which ones are there.
std::vector<std::string> ChildNames(const cav::cli::Command& c) {
  std::vector<std::string> out;
  for (const auto& child : c.Children) out.push_back(child->Name);
  return out;
}

// Looks at direct children only and matches the name, not the aliases. The pointer is borrowed
// from the tree, so the caller must keep the root alive while using it.
const cav::cli::Command* Child(const cav::cli::Command& c, const std::string& name) {
  for (const auto& child : c.Children) {
    if (child->Name == name) return child.get();
  }
  return nullptr;
}

TEST(Capabilities, VerbsOfferedPerKind) {
  // kind -> verbs offered, in the order of the Verb enumeration.
  const std::map<std::string, std::vector<Verb>> offered = {
      {"appsession", {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Content, Verb::Download,
                      Verb::Delete, Verb::Rename, Verb::Update}},
      {"appresult", {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Content, Verb::Download,
                     Verb::Delete}},
      {"dataset", {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Attribute, Verb::Content,
                   Verb::Download, Verb::Delete, Verb::PreserveMetadata, Verb::Archive, Verb::Unarchive,
                   Verb::Update}},
      {"project", {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Content, Verb::Download,
                   Verb::Delete, Verb::Rename, Verb::Update}},
      {"biosample", {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Content, Verb::Download,
                     Verb::Rename, Verb::Update, Verb::Yield}},
      {"run", {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Content, Verb::Download, Verb::Delete,
               Verb::PreserveMetadata, Verb::Archive, Verb::Unarchive, Verb::Rename}},
      {"application", {Verb::Get, Verb::List, Verb::Header, Verb::Rename, Verb::Launch}},
      {"file", {Verb::Get, Verb::Header, Verb::Download}},
      {"trash", {Verb::Get, Verb::List, Verb::Header}},
      {"sample", {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Content, Verb::Download,
                  Verb::Delete}},
  };
  // Verbs are asked in this order, so each expected list above has to follow it too. A verb left
  // out here would never be asked about, and its absence from the table would go unnoticed.
  const std::vector<Verb> all = {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Attribute,
                                 Verb::Content, Verb::Download, Verb::Delete, Verb::PreserveMetadata,
                                 Verb::Archive, Verb::Unarchive, Verb::Rename, Verb::Update, Verb::Launch,
                                 Verb::Yield};
  // Passing true brings in the sample kind, which is why the table has a row for it.
  for (const EntityPtr& kind : cav::types::EntityTypesWith(true)) {
    std::vector<Verb> got;
    for (Verb v : all) {
      if (cav::commands::builders::OffersVerb(kind, v)) got.push_back(v);
    }
    // at() throws for a kind without a row, so a newly registered kind fails here until its verbs
    // are written down.
    EXPECT_EQ(got, offered.at(kind->Name())) << kind->Name();
  }
}

TEST(NounFirst, ChildrenOfEveryKind) {
  // The order is that of the mounted commands, not of the Verb enumeration: biosample has yield
  // before update, and run has upload and seqstats between header and property. Not every verb
  // becomes a child either. Dataset offers PreserveMetadata, yet no child bears that name, as it
  // only adds an option to delete.
  const std::map<std::string, std::vector<std::string>> children = {
      {"appsession", {"get", "list", "header", "kill", "await", "children", "logs", "property", "content",
                      "download", "delete", "rename", "update"}},
      {"appresult", {"get", "list", "header", "translate", "property", "content", "download", "delete"}},
      {"dataset", {"get", "list", "header", "upload", "translate", "copy", "property", "attribute", "content",
                   "download", "delete", "archive", "unarchive", "update"}},
      {"project", {"get", "list", "header", "create", "property", "content", "download", "delete", "rename",
                   "update"}},
      {"biosample", {"get", "list", "header", "create", "unlock", "property", "content", "download", "rename",
                     "yield", "update"}},
      {"run", {"get", "list", "header", "upload", "seqstats", "property", "content", "download", "delete",
               "archive", "unarchive", "rename"}},
      {"application", {"get", "list", "header", "rename", "launch"}},
      {"file", {"get", "header", "link", "download"}},
      {"trash", {"get", "list", "header", "restore", "empty"}},
      {"sample", {"get", "list", "header", "property", "content", "download", "delete"}},
  };
  for (const EntityPtr& kind : cav::types::EntityTypesWith(true)) {
    CommandPtr node = cav::commands::builders::EntityCommandBuilder(kind);
    EXPECT_EQ(node->Type, "entity");
    // The plural is the name with an s added and nothing more, so trash gets the alias "trashs".
    EXPECT_EQ(node->Alias, std::vector<std::string>{kind->Name() + "s"});
    EXPECT_EQ(node->Short, "View and manage " + kind->Name() + "s");
    EXPECT_EQ(ChildNames(*node), children.at(kind->Name())) << kind->Name();
    // Only the top node carries a type; its children leave it blank.
    for (const auto& child : node->Children) EXPECT_EQ(child->Type, "") << child->Name;
  }
}

TEST(NounFirst, TextsAliasesAndRecords) {
  // Dataset is used because it is the one kind offering attributes, so both the property and the
  // attribute groups can be checked on it.
  CommandPtr dataset = cav::commands::builders::EntityCommandBuilder(KindNamed("dataset"));
  struct Case {
    std::string name;
    std::vector<std::string> aliases;
    std::string shortText;
  };
  const std::vector<Case> cases = {
      {"get", {"info", "inspect"}, "Get detailed information about a dataset"},
      {"list", {"filter", "list-all"}, "List and filter all datasets"},
      {"header", {"headers"}, "List all available fields for a dataset"},
      {"property", {"properties"}, "Manage properties on a dataset"},
      {"attribute", {"attributes"}, "Manage attributes on a dataset"},
      {"content", {"contents", "dir"}, "Show id and name of all files in a dataset"},
      {"delete", {"rm", "move-to-trash"}, "Move a dataset to your trash"},
      {"archive", {}, "Move a dataset to long-term storage"},
      {"unarchive", {}, "Restore a dataset from long-term storage"},
      {"update", {}, "Update a dataset"},
  };
  for (const auto& c : cases) {
    const cav::cli::Command* child = Child(*dataset, c.name);
    // An assertion rather than an expectation, since the next lines read through the pointer.
    ASSERT_NE(child, nullptr) << c.name;
    EXPECT_EQ(child->Alias, c.aliases) << c.name;
    EXPECT_EQ(child->Short, c.shortText) << c.name;
  }
  const cav::cli::Command* property = Child(*dataset, "property");
  EXPECT_EQ(ChildNames(*property), (std::vector<std::string>{"list", "set", "get", "delete"}));
  // The indexes here rely on the order checked just above: 0 is list and 2 is get.
  EXPECT_EQ(property->Children[0]->Alias, std::vector<std::string>{"all"});
  EXPECT_EQ(property->Children[2]->Short, "get properties of a dataset");
  EXPECT_EQ(ChildNames(*Child(*dataset, "attribute")), (std::vector<std::string>{"list", "get"}));

  // The delete record holds --preserve-metadata only for kinds that keep metadata.
  auto* del = Child(*dataset, "delete")->As.As<cav::commands::DeleteEntityCommand>();
  // As<T>() gives null when the command runs a record of another type, so this check pins the type
  // and also guards the read that follows.
  ASSERT_NE(del, nullptr);
  EXPECT_NE(del->Preservation, nullptr);
  CommandPtr project = cav::commands::builders::EntityCommandBuilder(KindNamed("project"));
  auto* pdel = Child(*project, "delete")->As.As<cav::commands::DeleteEntityCommand>();
  ASSERT_NE(pdel, nullptr);
  // Project does not offer PreserveMetadata, so its delete record leaves the option null.
  EXPECT_EQ(pdel->Preservation, nullptr);
  EXPECT_EQ(pdel->kind, KindNamed("project"));
  // Every mounted command owns a fresh record.
  CommandPtr again = cav::commands::builders::EntityCommandBuilder(KindNamed("project"));
  // A shared record would let values set through one tree show up in the other. Both trees are
  // still alive here, so the two addresses belong to two separate objects.
  EXPECT_NE(Child(*again, "delete")->As.get(), Child(*project, "delete")->As.get());
  auto* content = Child(*project, "content")->As.As<cav::commands::ListFileCommand>();
  ASSERT_NE(content, nullptr);
  // The content command starts out with these two columns, matching its short text, which promises
  // the id and name of files.
  EXPECT_EQ(content->Headers, (std::vector<std::string>{"Id", "Path"}));
}

// The lane and workflow commands stand in both trees in different orders:
// lane before workflow below clear and add, after it below the other verbs.
TEST(NounFirst, CommandsOfNoKindAndTheirVerbFirstPlaces) {
  std::vector<CommandPtr> nouns = cav::commands::builders::NounCommands();
  // Holds borrowed pointers into nouns and, further down, verbs. Both vectors own the trees and
  // must stay alive and unchanged while the map is in use.
  std::map<std::string, const cav::cli::Command*> roots;
  std::vector<std::string> names;
  for (const auto& noun : nouns) {
    names.push_back(noun->Name);
    roots[noun->Name] = noun.get();
    EXPECT_EQ(noun->Type, "entity") << noun->Name;
    EXPECT_EQ(noun->Alias, std::vector<std::string>{noun->Name + "s"});
  }
  EXPECT_EQ(names, (std::vector<std::string>{"lane", "manifest", "workflow"}));
  std::vector<CommandPtr> verbs = cav::commands::builders::VerbCommands(cav::types::EntityTypesWith(false));
  // Verbs join the nouns in one map, so that a path can start in either tree. This works because
  // no verb is called lane, manifest or workflow; a shared name would replace the noun's entry.
  for (const auto& verb : verbs) roots[verb->Name] = verb.get();

  // Each case is a path from a root and the exact children expected at its end. Lane and workflow
  // threshold list the same seven commands in different orders, and both orders are pinned.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"lane"}, {"threshold"}},
      {{"lane", "threshold"}, {"export", "import", "clear", "get", "delete", "add", "edit"}},
      {{"manifest"}, {"accession"}},
      {{"workflow"}, {"create", "threshold", "dependency"}},
      {{"workflow", "threshold"}, {"get", "edit", "add", "delete", "import", "export", "clear"}},
      {{"workflow", "dependency"}, {"import", "export", "add", "clear"}},
      {{"workflow", "dependency", "add"}, {"biosample-yield", "app-completion", "specific-resource"}},
      {{"import"}, {"workflow", "lane"}},
      {{"export"}, {"workflow", "lane"}},
      {{"clear"}, {"lane", "workflow"}},
      {{"add"}, {"lane", "workflow"}},
      {{"import", "workflow"}, {"threshold", "dependency"}},
      {{"clear", "workflow"}, {"threshold", "dependency"}},
      {{"add", "workflow"}, {"threshold", "dependency"}},
      {{"add", "workflow", "dependency"}, {"biosample-yield", "app-completion", "specific-resource"}},
      {{"accession"}, {"manifest"}},
      {{"create"}, {"project", "biosample", "workflow"}},
  };
  for (const auto& [path, children] : cases) {
    const cav::cli::Command* node = roots.at(path[0]);
    // The first word picked the root, so the walk starts at the second: workflow, dependency, add
    // takes two steps down. It stops at the first missing child, and the assertion below then
    // prints the whole path.
    for (size_t i = 1; i < path.size() && node != nullptr; ++i) node = Child(*node, path[i]);
    ASSERT_NE(node, nullptr) << ::testing::PrintToString(path);
    EXPECT_EQ(ChildNames(*node), children) << ::testing::PrintToString(path);
    for (const auto& child : node->Children) EXPECT_EQ(child->Type, "") << child->Name;
  }

  // The two places of one command run fresh records of one type; the edit
  // commands stand only below the nouns.
  const cav::cli::Command* laneThreshold = Child(*roots.at("lane"), "threshold");
  const cav::cli::Command* nounClear = Child(*laneThreshold, "clear");
  // The same command is reached as "clear lane threshold" here and as "lane threshold clear"
  // above.
  const cav::cli::Command* verbClear = Child(*Child(*roots.at("clear"), "lane"), "threshold");
  ASSERT_NE(nounClear->As.As<cav::commands::workflows::ClearLaneQCCommand>(), nullptr);
  ASSERT_NE(verbClear->As.As<cav::commands::workflows::ClearLaneQCCommand>(), nullptr);
  // One type but two objects: neither place may see values set through the other.
  EXPECT_NE(nounClear->As.get(), verbClear->As.get());
  EXPECT_EQ(nounClear->Long, verbClear->Long);
  EXPECT_NE(Child(*laneThreshold, "edit")->As.As<cav::commands::workflows::EditLaneQCCommand>(), nullptr);
  const cav::cli::Command* workflowThreshold = Child(*roots.at("workflow"), "threshold");
  EXPECT_NE(Child(*workflowThreshold, "edit")->As.As<cav::commands::workflows::EditQcThresholdCommand>(), nullptr);
  EXPECT_NE(Child(*Child(*Child(*roots.at("workflow"), "dependency"), "add"), "app-completion")
                ->As.As<cav::commands::workflows::AddAppCompletionDependencyCommand>(),
            nullptr);
  std::vector<CommandPtr> again = cav::commands::builders::NounCommands();
  // Index 0 is lane, by the order of names checked above. A second build must make new records as
  // well, rather than hand out those of the first.
  EXPECT_NE(Child(*Child(*again[0], "threshold"), "clear")->As.get(), nounClear->As.get());
}

TEST(VerbFirst, VerbsChildrenAndTexts) {
  // Passing false leaves the sample kind out, so none of the child lists below names it.
  std::vector<CommandPtr> verbs = cav::commands::builders::VerbCommands(cav::types::EntityTypesWith(false));
  std::vector<std::string> names;
  for (const auto& v : verbs) {
    names.push_back(v->Name);
    EXPECT_EQ(v->Type, "action") << v->Name;
  }
  // The thirty-one verbs in order.
  const std::vector<std::string> all = {"get", "list", "set", "create", "archive", "unarchive", "delete",
                                        "rename", "children", "logs", "kill", "await", "content", "import",
                                        "export", "upload", "download", "clear", "add", "launch", "header",
                                        "copy", "translate", "unlock", "link", "accession", "update",
                                        "restore", "empty", "seqstats", "yield"};
  EXPECT_EQ(names, all);
  std::map<std::string, const cav::cli::Command*> byName;
  // Looking up a missing name with [] would add a null entry, so every verb read below has to be
  // in the list above.
  for (const auto& v : verbs) byName[v->Name] = v.get();

  EXPECT_EQ(byName["get"]->Alias, (std::vector<std::string>{"info", "inspect"}));
  EXPECT_EQ(byName["get"]->Long, "Get allows you to inspect an entity.\n");
  // The kinds come first, in their registered order, and the fixed nodes follow. All nine kinds
  // offer Get, so none is skipped here.
  EXPECT_EQ(ChildNames(*byName["get"]),
            (std::vector<std::string>{"appsession", "appresult", "dataset", "project", "biosample", "run",
                                      "application", "file", "trash", "property", "attribute", "workflow",
                                      "lane"}));
  // File is missing because it does not offer List, while config is a fixed node that belongs to
  // no kind.
  EXPECT_EQ(ChildNames(*byName["list"]),
            (std::vector<std::string>{"appsession", "appresult", "dataset", "project", "biosample", "run",
                                      "application", "trash", "property", "attribute", "config"}));
  const cav::cli::Command* listConfig = Child(*byName["list"], "config");
  EXPECT_EQ(listConfig->Alias, (std::vector<std::string>{"configs", "configuration"}));
  EXPECT_EQ(listConfig->Short, "List currently installed configurations");
  const cav::cli::Command* listTrash = Child(*byName["list"], "trash");
  EXPECT_EQ(listTrash->Alias, std::vector<std::string>{"trashs"});
  EXPECT_EQ(listTrash->Short, "List and filter all trashs");
  const cav::cli::Command* getProps = Child(*byName["get"], "property");
  EXPECT_EQ(getProps->Short, "get properties");
  EXPECT_EQ(getProps->Alias, std::vector<std::string>{"properties"});
  // Application, file and trash do not offer Property, so they have no place below this node.
  EXPECT_EQ(ChildNames(*getProps), (std::vector<std::string>{"appsession", "appresult", "dataset", "project",
                                                             "biosample", "run"}));
  EXPECT_EQ(Child(*getProps, "run")->Short, "get properties of a run");
  const cav::cli::Command* listAttrs = Child(*byName["list"], "attribute");
  EXPECT_EQ(listAttrs->Short, "List attributes");
  // Attribute is offered by dataset alone.
  EXPECT_EQ(ChildNames(*listAttrs), std::vector<std::string>{"dataset"});
  EXPECT_EQ(Child(*byName["get"], "attribute")->Short, "Get detailed information about attributes");
  EXPECT_EQ(ChildNames(*byName["set"]), std::vector<std::string>{"property"});
  EXPECT_EQ(ChildNames(*byName["archive"]), (std::vector<std::string>{"dataset", "run"}));
  // Biosample, application, file and trash do not offer Delete. Property, workflow and lane are
  // fixed nodes, standing after the kinds.
  EXPECT_EQ(ChildNames(*byName["delete"]),
            (std::vector<std::string>{"appsession", "appresult", "dataset", "project", "run", "property",
                                      "workflow", "lane"}));
  EXPECT_EQ(byName["delete"]->Alias, (std::vector<std::string>{"rm", "move-to-trash"}));
  // rfind with position 0 can match only at the start, so this tests the opening of the text and
  // leaves the rest of it free to change.
  EXPECT_EQ(byName["delete"]->Long.rfind("Delete allows you to move an entity to your trash.\n\n", 0), 0u);
  EXPECT_EQ(ChildNames(*byName["rename"]),
            (std::vector<std::string>{"appsession", "project", "biosample", "run", "application"}));
  EXPECT_EQ(ChildNames(*byName["content"]),
            (std::vector<std::string>{"appsession", "appresult", "dataset", "project", "biosample", "run"}));
  EXPECT_EQ(byName["content"]->Alias, (std::vector<std::string>{"contents", "dir"}));
  // Run can be renamed but not updated, so it stands below rename and not here.
  EXPECT_EQ(ChildNames(*byName["update"]),
            (std::vector<std::string>{"appsession", "dataset", "project", "biosample"}));
  EXPECT_EQ(ChildNames(*byName["yield"]), std::vector<std::string>{"biosample"});
  EXPECT_EQ(Child(*byName["yield"], "biosample")->Short, "Get yield information for biosamples");
  // Header children cover every kind and carry no alias.
  const cav::cli::Command* header = byName["header"];
  EXPECT_EQ(header->Alias, std::vector<std::string>{"headers"});
  // The ten kinds less sample. Header is offered by every one of them, including file, which has
  // no list.
  EXPECT_EQ(header->Children.size(), 9u);
  for (const auto& child : header->Children) {
    EXPECT_TRUE(child->Alias.empty()) << child->Name;
    EXPECT_EQ(child->Short, "Show headers for " + child->Name + " entities");
  }
}

TEST(VerbFirst, SampleKindIsLastEverywhereWhenEnabled) {
  for (const auto& verb : cav::commands::builders::VerbCommands(cav::types::EntityTypesWith(true))) {
    // Gathers the leading run of kinds below this verb. Under get it collects the kinds up to
    // sample and stops at property, so a sample placed after the fixed nodes would not be found.
    std::vector<std::string> kinds;
    for (const auto& child : verb->Children) {
      // Only the per-kind children; fixed nodes (property, workflow, ...) follow them.
      if (KindNamed(child->Name) != nullptr || child->Name == "sample") kinds.push_back(child->Name);
      else break;
    }
    // Only these verbs are held to the rule. Others, such as archive, are walked too, but nothing
    // is asserted about them because sample does not offer them.
    bool samplesOwn = verb->Name == "get" || verb->Name == "list" || verb->Name == "delete" ||
                      verb->Name == "content" || verb->Name == "header";
    if (samplesOwn) {
      // back() on an empty vector is undefined, so an empty list has to end the test first.
      ASSERT_FALSE(kinds.empty()) << verb->Name;
      EXPECT_EQ(kinds.back(), "sample") << verb->Name;
    }
  }
}

}  // namespace

namespace {

using cav::commands::builders::CommandTable;
using cav::commands::builders::GroupTable;
using cav::commands::builders::kEachKind;

using cav::commands::builders::Words;

// Matches the whole path, not a prefix of it, and gives null when no row has it. The result points
// into the table itself, so GroupTable() must return one that outlives the call.
const cav::commands::builders::GroupRow* GroupAt(const Words& path) {
  for (const auto& group : GroupTable()) {
    if (group.path == path) return &group;
  }
  return nullptr;
}

// A row whose path names no kind, noun or verb, or passes through a node
// without a group row, would quietly stand nowhere or without texts.
TEST(Table, EveryPlaceIsReachable) {
  // Includes sample, so that a row placed below that kind is recognised as well.
  std::vector<std::string> kinds;
  for (const EntityPtr& kind : cav::types::EntityTypesWith(true)) kinds.push_back(kind->Name());
  for (const auto& row : CommandTable()) {
    ASSERT_NE(row.make, nullptr);
    // A row may stand in the noun-first tree, the verb-first tree or both. An empty path means
    // that it has no place in that tree.
    const auto& noun = row.noun;
    const auto& verb = row.verb;
    const std::string name(noun.path.empty() ? verb.name : noun.name);
    // A row with both paths empty would be mounted nowhere.
    ASSERT_FALSE(noun.path.empty() && verb.path.empty()) << name;
    if (!noun.path.empty()) {
      // Kind rows stand below every kind, the others below one.
      EXPECT_EQ(noun.path[0] == kEachKind, row.eachKind.has_value()) << name;
    }
    if (!verb.path.empty()) {
      // The kind sits at opposite ends in the two trees: "dataset get" starts with it and "get
      // dataset" ends with it. The marker is therefore the first word of the noun path, but the
      // name on the verb side.
      EXPECT_EQ(verb.name == kEachKind, row.eachKind.has_value()) << verb.name;
    }
    for (const auto* place : {&noun, &verb}) {
      // Checks every node on the way down, not just the last. A path of workflow, dependency, add
      // needs group rows for workflow, for workflow dependency and for all three words. An empty
      // path runs no round, so a tree the row does not stand in is passed over.
      for (size_t depth = 1; depth <= place->path.size(); ++depth) {
        // depth counts words from 1, so the last word of the prefix is at depth - 1.
        const std::string_view word = place->path[depth - 1];
        // A kind's own node takes the texts of the kEachKind group.
        if (place == &noun && depth == 1 && std::find(kinds.begin(), kinds.end(), word) != kinds.end()) continue;
        const auto* group = GroupAt(place->path.Prefix(depth));
        ASSERT_NE(group, nullptr) << word << " for " << name;
        if (depth == 1) {
          // The first word is a noun-first or a verb-first command.
          EXPECT_EQ(group->type, place == &noun ? cav::commands::builders::kEntityType
                                                : cav::commands::builders::kActionType)
              << word << " for " << name;
        }
      }
    }
  }
}

// The property and attribute nodes of the verbs stand even where no kind
// offers them; the noun-first groups only where the kind does.
TEST(Table, VerbGroupsOfKindRowsStandWithoutKinds) {
  // Neither kind offers Property or Attribute, so any such node found below must come from the
  // table's fixed groups and not from a kind.
  const std::vector<EntityPtr> kinds = {KindNamed("file"), KindNamed("trash")};
  std::map<std::string, CommandPtr> verbs;
  // Copies the owning pointer, so the commands live on after the vector made for the loop is gone.
  for (CommandPtr& verb : cav::commands::builders::VerbCommands(kinds)) verbs[verb->Name] = verb;
  EXPECT_EQ(ChildNames(*verbs.at("get")), (std::vector<std::string>{"file", "trash", "property", "attribute",
                                                                     "workflow", "lane"}));
  // The group is there with nothing below it, as no kind passed in can fill it.
  EXPECT_TRUE(Child(*verbs.at("get"), "property")->Children.empty());
  EXPECT_EQ(ChildNames(*verbs.at("set")), std::vector<std::string>{"property"});
  // The verb itself also stays when no kind offers it: file and trash cannot be archived, so it
  // has no children.
  EXPECT_TRUE(verbs.at("archive")->Children.empty());
  CommandPtr trash = cav::commands::builders::EntityCommandBuilder(KindNamed("trash"));
  // In the noun-first tree the group is left out altogether, in contrast to the empty one under
  // get.
  EXPECT_EQ(Child(*trash, "property"), nullptr);
  // Restore is trash's own command and comes from no shared verb, so it must be there even though
  // the property group is not.
  EXPECT_NE(Child(*trash, "restore")->As.As<cav::commands::entities::RestoreTrashItemCommand>(), nullptr);
}

}  // namespace
