// Scanning declaration records into groups and options.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "base/strings.h"
#include "flags/parser.h"
#include "flags/utf8.h"

namespace cav::flags {

Group::Group(std::string shortDescription, std::string longDescription, Record data)
    : shortDescription(std::move(shortDescription)),
      longDescription(std::move(longDescription)),
      data_(std::move(data)) {}

Group::~Group() = default;

// Adds a child group only after its record was scanned without error; on failure the new group is
// destroyed and this one stays as it was. The parent and parser links are set before the scan
// because groups nested in the record take their parser from this one. The owner can be null since
// the SubGroup handler never uses it.
base::Result<Group*> Group::AddGroup(std::string shortDesc, std::string longDesc, Record data) {
  std::unique_ptr<Group> group(new Group(std::move(shortDesc), std::move(longDesc), std::move(data)));
  group->parent_ = this;
  group->parser_ = parser_;
  CAV_RETURN_IF_ERROR(group->scanType(Handler::SubGroup, nullptr));
  groups_.push_back(std::move(group));
  return groups_.back().get();
}

// The const_cast lets a const call run a scan that is still pending, so the list is complete. The
// pointers stay owned by this group.
std::vector<Group*> Group::Groups() const {
  const_cast<Group*>(this)->scanIfPending();
  std::vector<Group*> out;
  out.reserve(groups_.size());
  for (const auto& g : groups_) out.push_back(g.get());
  return out;
}

std::vector<Option*> Group::Options() const {
  const_cast<Group*>(this)->scanIfPending();
  std::vector<Option*> out;
  out.reserve(options_.size());
  for (const auto& o : options_) out.push_back(o.get());
  return out;
}

// Visits a group before its children, in the order they were added, and runs each group's pending
// scan before the visit. The searches below and the duplicate check rely on this order.
void Group::eachGroup(const std::function<void(Group*)>& visit) {
  scanIfPending();
  visit(this);
  for (const auto& g : groups_) g->eachGroup(visit);
}

// Compares descriptions in lower case and skips this group itself. Later matches overwrite earlier
// ones, so of two groups with the same description the last one visited is returned; null means
// none.
Group* Group::Find(std::string_view name) const {
  std::string wanted = base::Lower(name);
  Group* found = nullptr;
  const_cast<Group*>(this)->eachGroup([&](Group* g) {
    if (g != this && base::Lower(g->shortDescription) == wanted) found = g;
  });
  return found;
}

// Matches the full name including its namespace. Unlike Find, the first match in visiting order
// wins.
Option* Group::FindOptionByLongName(std::string_view longName) const {
  Option* found = nullptr;
  const_cast<Group*>(this)->eachGroup([&](Group* g) {
    for (const auto& o : g->options_) {
      if (found == nullptr && !o->longName.empty() && o->LongNameWithNamespace() == longName) {
        found = o.get();
      }
    }
  });
  return found;
}

// Zero marks an option without a short name, so searching for 0 finds nothing.
Option* Group::FindOptionByShortName(char32_t shortName) const {
  Option* found = nullptr;
  const_cast<Group*>(this)->eachGroup([&](Group* g) {
    for (const auto& o : g->options_) {
      if (found == nullptr && o->shortName == shortName && shortName != 0) found = o.get();
    }
  });
  return found;
}

Option* Group::addOption(std::unique_ptr<Option> option) {
  options_.push_back(std::move(option));
  return options_.back().get();
}

// Passes no declaring field for the top record. With one, scanSubGroupHandler would see the same
// group tag again and AddGroup would recurse without end. Duplicates are checked once the whole
// record has been scanned.
base::Error Group::scanType(Handler handler, Command* owner) {
  if (!data_) return NewError(ErrorType::Unknown, "provided data is not a pointer to struct");
  CAV_RETURN_IF_ERROR(scanStruct(data_, nullptr, handler, owner));
  return checkForDuplicateFlags();
}

base::Error Group::scanStruct(const Record& record, const FieldInfo* declaring, Handler handler,
                              Command* owner) {
  if (declaring != nullptr) {
    // The handler may claim the record as a subcommand or a group of its own. If it does, the
    // fields belong there and the scan stops here; otherwise they are merged into this group as if
    // declared in the outer record.
    base::Result<bool> handled =
        handler == Handler::Subcommand ? owner->scanSubcommandHandler(this, record, *declaring)
                                       : scanSubGroupHandler(record, *declaring);
    if (!handled.ok()) return handled.error();
    if (*handled) return {};
  }
  if (!record) return {};
  for (const FieldInfo& field : record.table()->fields()) {
    // An embedded record is scanned even when it is not public, because its own fields may be.
    if (!field.isPublic && !field.embedded) continue;
    if (field.tagError()) return field.tagError();
    const MultiTag& tag = field.tag();
    if (!tag.Get("no-flag").empty()) continue;
    void* address = field.address(record.get());
    switch (field.kind) {
      case FieldKind::Record:
      case FieldKind::RecordRef: {
        Record held = field.hold(address, true);
        if (held) CAV_RETURN_IF_ERROR(scanStruct(held, &field, handler, owner));
        break;
      }
      case FieldKind::Dynamic: {
        Record held = field.hold(address, false);
        // An empty dynamic reference (or one holding no record) contributes nothing.
        if (!held) continue;
        CAV_RETURN_IF_ERROR(scanStruct(held, &field, handler, owner));
        break;
      }
      case FieldKind::Value:
        break;
    }
    // Record fields reach this point too after their contents were scanned, so a record that
    // carries a name tag also becomes an option. A field with only "ini-name" gets an option
    // without a long or short name.
    std::string longName = tag.Get("long");
    std::string shortText = tag.Get("short");
    if (longName.empty() && shortText.empty() && tag.Get("ini-name").empty()) continue;
    char32_t shortName = 0;
    // Counts characters, not bytes, so a single accented letter encoded in two bytes is a valid
    // short name.
    std::size_t count = utf8::Count(shortText);
    if (count > 1) {
      return NewError(ErrorType::ShortNameTooLong,
                      fmt::format("short names can only be 1 character long, not `{}'", shortText));
    }
    if (count == 1) shortName = utf8::Decode(shortText).first;
    auto option = std::make_unique<Option>();
    option->description = tag.Get("description");
    option->shortName = shortName;
    option->longName = std::move(longName);
    option->defaults = tag.GetMany("default");
    option->envDefaultKey = tag.Get("env");
    option->envDefaultDelim = tag.Get("env-delim");
    option->optionalArgument = !tag.Get("optional").empty();
    option->optionalValue = tag.GetMany("optional-value");
    option->required = !tag.Get("required").empty();
    option->valueName = tag.Get("value-name");
    option->defaultMask = tag.Get("default-mask");
    option->choices = tag.GetMany("choice");
    option->hidden = !tag.Get("hidden").empty();
    option->group_ = this;
    // The option points into the record's field table, here and for its tag below, so that table
    // must outlive the option.
    option->field_ = &field;
    option->value_ = field.kind == FieldKind::Value ? Value(address, field.valueOps)
                                                    : Value(address, OtherOps());
    option->tag_ = &tag;
    if (option->isBool() && tag.Has("default")) {
      return NewError(ErrorType::InvalidTag,
                      fmt::format("boolean flag `{}' may not have default values, they always default "
                                  "to `false' and can only be turned on",
                                  option->shortAndLongName()));
    }
    addOption(std::move(option));
  }
  return {};
}

// Returns false when the field has no "group" tag, which tells scanStruct to merge the fields
// instead. The namespace and hidden flag are set after AddGroup has scanned the record; the
// enclosing scanType checks names again later, with the namespace in place.
base::Result<bool> Group::scanSubGroupHandler(const Record& record, const FieldInfo& declaring) {
  if (declaring.tagError()) return declaring.tagError();
  const MultiTag& tag = declaring.tag();
  std::string name = tag.Get("group");
  if (name.empty()) return false;
  auto group = AddGroup(name, tag.Get("description"), record);
  if (!group.ok()) return group.error();
  (*group)->nameSpace = tag.Get("namespace");
  (*group)->hidden = !tag.Get("hidden").empty();
  return true;
}

// Records the first option seen under each name over this group and everything below it. Options
// lacking a long or short name are skipped for that kind, so many may lack one.
base::Error Group::checkForDuplicateFlags() {
  std::unordered_map<char32_t, Option*> shortNames;
  std::unordered_map<std::string, Option*> longNames;
  base::Error duplicate;
  eachGroup([&](Group* g) {
    for (const auto& option : g->options_) {
      if (!option->longName.empty()) {
        std::string name = option->LongNameWithNamespace();
        auto [it, inserted] = longNames.emplace(name, option.get());
        if (!inserted) {
          duplicate = NewError(ErrorType::DuplicatedFlag,
                               fmt::format("option `{}' uses the same long name as option `{}'",
                                           option->String(), it->second->String()));
          // Leaves only the visit of the current group. The walk goes on, so a clash in a later
          // group replaces this one in the result.
          return;
        }
      }
      if (option->shortName != 0) {
        auto [it, inserted] = shortNames.emplace(option->shortName, option.get());
        if (!inserted) {
          duplicate = NewError(ErrorType::DuplicatedFlag,
                               fmt::format("option `{}' uses the same short name as option `{}'",
                                           option->String(), it->second->String()));
          return;
        }
      }
    }
  });
  return duplicate;
}

}  // namespace cav::flags
