// The command trees: which verbs each kind is offered (from its wrapper's
// capabilities), the children of every noun-first command and of the
// verb-first commands, with names, aliases, Shorts and the records they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "commands/builders/builders.h"
#include "commands/builders/mounted.h"
#include "commands/verbs.h"
#include "types/kind_commands.h"
#include "types/kinds.h"
#include "types/types.h"

namespace {

using cav::commands::builders::CommandPtr;
using cav::commands::builders::Verb;
using cav::types::EntityPtr;

std::vector<std::string> ChildNames(const cav::cli::Command& c) {
  std::vector<std::string> out;
  for (const auto& child : c.Children) out.push_back(child->Name);
  return out;
}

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
  const std::vector<Verb> all = {Verb::Get, Verb::List, Verb::Header, Verb::Property, Verb::Attribute,
                                 Verb::Content, Verb::Download, Verb::Delete, Verb::PreserveMetadata,
                                 Verb::Archive, Verb::Unarchive, Verb::Rename, Verb::Update, Verb::Launch,
                                 Verb::Yield};
  for (const EntityPtr& kind : cav::types::EntityTypesWith(true)) {
    std::vector<Verb> got;
    for (Verb v : all) {
      if (cav::commands::builders::Offers(kind, v)) got.push_back(v);
    }
    EXPECT_EQ(got, offered.at(kind->Name())) << kind->Name();
  }
}

// Whether a command that another package builds is mounted yet: its row has
// its record. The full trees below are filtered through this, so they stay
// exact while the mounted commands land one by one.
bool Mounted(const std::string& kind, const std::string& name) {
  if (name == "download") return static_cast<bool>(cav::commands::builders::ExportFilesMaker());
  if (name == "launch") return static_cast<bool>(cav::commands::builders::LaunchMaker());
  for (const auto& row : cav::types::KindCommands()) {
    if (row.kind == kind && row.name == name) return static_cast<bool>(row.make);
  }
  return false;
}

bool AnyMade(const std::vector<cav::commands::builders::MountedNode>& nodes) {
  for (const auto& n : nodes) {
    if (n.make || AnyMade(n.children)) return true;
  }
  return false;
}

TEST(NounFirst, ChildrenOfEveryKind) {
  const std::vector<std::string> generic = {"get", "list", "header", "property", "attribute", "content",
                                            "delete", "archive", "unarchive", "rename", "yield", "update"};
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
    EXPECT_EQ(node->Alias, std::vector<std::string>{kind->Name() + "s"});
    EXPECT_EQ(node->Short, "View and manage " + kind->Name() + "s");
    std::vector<std::string> expected;
    for (const auto& name : children.at(kind->Name())) {
      bool isGeneric = std::find(generic.begin(), generic.end(), name) != generic.end();
      if (isGeneric || Mounted(kind->Name(), name)) expected.push_back(name);
    }
    EXPECT_EQ(ChildNames(*node), expected) << kind->Name();
    for (const auto& child : node->Children) EXPECT_EQ(child->Type, "") << child->Name;
  }
}

TEST(NounFirst, TextsAliasesAndRecords) {
  CommandPtr dataset = cav::commands::builders::EntityCommandBuilder(cav::types::KindNamed("dataset"));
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
    ASSERT_NE(child, nullptr) << c.name;
    EXPECT_EQ(child->Alias, c.aliases) << c.name;
    EXPECT_EQ(child->Short, c.shortText) << c.name;
  }
  const cav::cli::Command* property = Child(*dataset, "property");
  EXPECT_EQ(ChildNames(*property), (std::vector<std::string>{"list", "set", "get", "delete"}));
  EXPECT_EQ(property->Children[0]->Alias, std::vector<std::string>{"all"});
  EXPECT_EQ(property->Children[2]->Short, "get properties of a dataset");
  EXPECT_EQ(ChildNames(*Child(*dataset, "attribute")), (std::vector<std::string>{"list", "get"}));

  // The delete record holds --preserve-metadata only for kinds that keep metadata.
  auto* del = Child(*dataset, "delete")->As.As<cav::commands::DeleteEntityCommand>();
  ASSERT_NE(del, nullptr);
  EXPECT_NE(del->Preservation, nullptr);
  CommandPtr project = cav::commands::builders::EntityCommandBuilder(cav::types::KindNamed("project"));
  auto* pdel = Child(*project, "delete")->As.As<cav::commands::DeleteEntityCommand>();
  ASSERT_NE(pdel, nullptr);
  EXPECT_EQ(pdel->Preservation, nullptr);
  EXPECT_EQ(pdel->T, cav::types::KindNamed("project"));
  // Every mounted command owns a fresh record.
  CommandPtr again = cav::commands::builders::EntityCommandBuilder(cav::types::KindNamed("project"));
  EXPECT_NE(Child(*again, "delete")->As.get(), Child(*project, "delete")->As.get());
  auto* content = Child(*project, "content")->As.As<cav::commands::ListFileCommand>();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->Headers, (std::vector<std::string>{"Id", "Path"}));
}

TEST(VerbFirst, VerbsChildrenAndTexts) {
  std::vector<CommandPtr> verbs = cav::commands::builders::VerbCommands(cav::types::EntityTypesWith(false));
  std::vector<std::string> names;
  for (const auto& v : verbs) {
    names.push_back(v->Name);
    EXPECT_EQ(v->Type, "action") << v->Name;
  }
  // The thirty-one verbs in order, less those none of whose commands is built yet.
  const std::vector<std::string> all = {"get", "list", "set", "create", "archive", "unarchive", "delete",
                                        "rename", "children", "logs", "kill", "await", "content", "import",
                                        "export", "upload", "download", "clear", "add", "launch", "header",
                                        "copy", "translate", "unlock", "link", "accession", "update",
                                        "restore", "empty", "seqstats", "yield"};
  const std::vector<std::string> generic = {"get", "list", "set", "archive", "unarchive", "delete",
                                            "rename", "content", "header", "update", "yield"};
  std::vector<std::string> expected;
  for (const auto& verb : all) {
    bool present = std::find(generic.begin(), generic.end(), verb) != generic.end() ||
                   (verb == "download" && Mounted("", "download")) || (verb == "launch" && Mounted("", "launch"));
    for (const auto& row : cav::commands::builders::MountedVerbChildren()) {
      if (row.verb == verb && AnyMade(row.children)) present = true;
    }
    if (present) expected.push_back(verb);
  }
  EXPECT_EQ(names, expected);
  std::map<std::string, const cav::cli::Command*> byName;
  for (const auto& v : verbs) byName[v->Name] = v.get();

  EXPECT_EQ(byName["get"]->Alias, (std::vector<std::string>{"info", "inspect"}));
  EXPECT_EQ(byName["get"]->Long, "Get allows you to inspect an entity.\n");
  EXPECT_EQ(ChildNames(*byName["get"]),
            (std::vector<std::string>{"appsession", "appresult", "dataset", "project", "biosample", "run",
                                      "application", "file", "trash", "property", "attribute", "workflow",
                                      "lane"}));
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
  EXPECT_EQ(ChildNames(*getProps), (std::vector<std::string>{"appsession", "appresult", "dataset", "project",
                                                             "biosample", "run"}));
  EXPECT_EQ(Child(*getProps, "run")->Short, "get properties of a run");
  const cav::cli::Command* listAttrs = Child(*byName["list"], "attribute");
  EXPECT_EQ(listAttrs->Short, "List attributes");
  EXPECT_EQ(ChildNames(*listAttrs), std::vector<std::string>{"dataset"});
  EXPECT_EQ(Child(*byName["get"], "attribute")->Short, "Get detailed information about attributes");
  EXPECT_EQ(ChildNames(*byName["set"]), std::vector<std::string>{"property"});
  EXPECT_EQ(ChildNames(*byName["archive"]), (std::vector<std::string>{"dataset", "run"}));
  EXPECT_EQ(ChildNames(*byName["delete"]),
            (std::vector<std::string>{"appsession", "appresult", "dataset", "project", "run", "property",
                                      "workflow", "lane"}));
  EXPECT_EQ(byName["delete"]->Alias, (std::vector<std::string>{"rm", "move-to-trash"}));
  EXPECT_EQ(byName["delete"]->Long.rfind("Delete allows you to move an entity to your trash.\n\n", 0), 0u);
  EXPECT_EQ(ChildNames(*byName["rename"]),
            (std::vector<std::string>{"appsession", "project", "biosample", "run", "application"}));
  EXPECT_EQ(ChildNames(*byName["content"]),
            (std::vector<std::string>{"appsession", "appresult", "dataset", "project", "biosample", "run"}));
  EXPECT_EQ(byName["content"]->Alias, (std::vector<std::string>{"contents", "dir"}));
  EXPECT_EQ(ChildNames(*byName["update"]),
            (std::vector<std::string>{"appsession", "dataset", "project", "biosample"}));
  EXPECT_EQ(ChildNames(*byName["yield"]), std::vector<std::string>{"biosample"});
  EXPECT_EQ(Child(*byName["yield"], "biosample")->Short, "Get yield information for biosamples");
  // Header children cover every kind and carry no alias.
  const cav::cli::Command* header = byName["header"];
  EXPECT_EQ(header->Alias, std::vector<std::string>{"headers"});
  EXPECT_EQ(header->Children.size(), 9u);
  for (const auto& child : header->Children) {
    EXPECT_TRUE(child->Alias.empty()) << child->Name;
    EXPECT_EQ(child->Short, "Show headers for " + child->Name + " entities");
  }
}

TEST(VerbFirst, SampleKindIsLastEverywhereWhenEnabled) {
  for (const auto& verb : cav::commands::builders::VerbCommands(cav::types::EntityTypesWith(true))) {
    std::vector<std::string> kinds;
    for (const auto& child : verb->Children) {
      // Only the per-kind children; fixed nodes (property, workflow, ...) follow them.
      if (cav::types::KindNamed(child->Name) != nullptr || child->Name == "sample") kinds.push_back(child->Name);
      else break;
    }
    bool samplesOwn = verb->Name == "get" || verb->Name == "list" || verb->Name == "delete" ||
                      verb->Name == "content" || verb->Name == "header";
    if (samplesOwn) {
      ASSERT_FALSE(kinds.empty()) << verb->Name;
      EXPECT_EQ(kinds.back(), "sample") << verb->Name;
    }
  }
}

}  // namespace
