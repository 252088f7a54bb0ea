// Commands: adding subcommands and groups, positional arguments, tree walks and
// the lookup tables of the argument loop.
#include <algorithm>

#include "flags/parser.h"

namespace cav::flags {

// Two fields because one option carries a single short name: -? here, -h with --help below.
// addHelpGroup gives both the same function.
struct Command::HelpRecord {
  std::function<base::Error()> ShowHelpWindows;
  std::function<base::Error()> ShowHelpPosix;
  static const FieldTable& FlagFields() {
    static const FieldTable table = Table<HelpRecord>(
        Field("ShowHelpWindows", &HelpRecord::ShowHelpWindows,
              R"(short:"?" description:"Show this help message")"),
        Field("ShowHelpPosix", &HelpRecord::ShowHelpPosix,
              R"(short:"h" long:"help" description:"Show this help message")"));
    return table;
  }
};

Command::Command(std::string name, std::string shortDescription, std::string longDescription,
                 Record data)
    : Group(std::move(shortDescription), std::move(longDescription), std::move(data)),
      name(std::move(name)) {}

Command::~Command() = default;

// The parent and parser are set before the scan, because subcommands found by it come back through
// AddCommand and inherit the parser. The command joins the list only after a successful scan; on
// failure the unique_ptr destroys it. The returned pointer stays valid as the list grows, since
// the vector holds pointers and not commands.
base::Result<Command*> Command::AddCommand(std::string commandName, std::string shortDesc,
                                           std::string longDesc, Record data) {
  std::unique_ptr<Command> command(
      new Command(std::move(commandName), std::move(shortDesc), std::move(longDesc), std::move(data)));
  command->parent_ = this;
  command->parser_ = parser_;
  // A postponed scan cannot fail here; its error comes out of ensureScanned later. Without a
  // parser the scan runs at once.
  if (parser_ != nullptr && (parser_->options & ScanOnDemand)) {
    command->scanPending_ = true;
  } else {
    CAV_RETURN_IF_ERROR(command->scan());
  }
  commands_.push_back(std::move(command));
  return commands_.back().get();
}

// Runs the postponed scan at most once and keeps its result, so later calls return the same error
// without scanning again.
const base::Error& Command::ensureScanned() {
  if (!scanPending_) return scanError_;
  // Cleared before any work: addHelpGroups below reaches AddGroup, which calls this method again
  // and would otherwise start a second scan.
  scanPending_ = false;
  // What the scan adds is taken back when it fails, as AddCommand adds
  // nothing for a record that does not scan.
  const std::size_t optionsBefore = options_.size(), groupsBefore = groups_.size(),
                    argsBefore = args_.size(), commandsBefore = commands_.size();
  const bool argsRequiredBefore = argsRequired;
  scanError_ = scan();
  if (scanError_) {
    // Scanning only appends, so cutting back to the old size removes just its additions. With one
    // subcommand added by hand and two by the failed scan, three shrink to one.
    options_.resize(optionsBefore);
    groups_.resize(groupsBefore);
    args_.resize(argsBefore);
    commands_.resize(commandsBefore);
    argsRequired = argsRequiredBefore;
  }
  // Options that appear while a parse runs show the defaults their record
  // started with, as the ones scanned before it do: nothing has been
  // assigned to them yet.
  eachGroup([](Group* g) {
    for (const auto& o : g->options_) o->updateDefaultLiteral();
  });
  // Reached after a failed scan too, so such a command still gets its help group.
  if (pendingHelp_) {
    // Subcommands the record declared get theirs too.
    std::function<base::Error()> showHelp = std::move(pendingHelp_);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    pendingHelp_ = nullptr;
    addHelpGroups(showHelp);
  }
  return scanError_;
}

// The group is scanned at once even under ScanOnDemand, which postpones only commands. A failed
// scan of the command's own record does not stop the group from being added.
base::Result<Group*> Command::AddGroup(std::string shortDesc, std::string longDesc, Record data) {
  (void)ensureScanned();  // the record's own groups come first
  std::unique_ptr<Group> group(new Group(std::move(shortDesc), std::move(longDesc), std::move(data)));
  group->parent_ = this;
  group->parser_ = parser_;
  // Positional arguments and subcommands of the record go to this command; a
  // failure takes them back so that nothing is added.
  std::size_t argsBefore = args_.size(), commandsBefore = commands_.size();
  bool argsRequiredBefore = argsRequired;
  base::Error err = group->scanType(Handler::Subcommand, this);
  if (err) {
    args_.resize(argsBefore);
    commands_.resize(commandsBefore);
    argsRequired = argsRequiredBefore;
    return err;
  }
  groups_.push_back(std::move(group));
  return groups_.back().get();
}

base::Error Command::scan() { return scanType(Handler::Subcommand, this); }

// Sorts a nested record by the declaring field's tag: positional arguments first, then a
// subcommand, otherwise a group inside parentGroup. A field tagged as both of the first two is
// therefore taken as positional arguments. True means the field was dealt with here.
base::Result<bool> Command::scanSubcommandHandler(Group* parentGroup, const Record& record,
                                                  const FieldInfo& declaring) {
  if (declaring.tagError()) return declaring.tagError();
  const MultiTag& tag = declaring.tag();
  if (!tag.Get("positional-args").empty()) {
    // A null record has no fields to bind, so it counts as handled and adds no arguments.
    if (!record) return true;
    for (const FieldInfo& field : record.table()->fields()) {
      if (field.tagError()) return field.tagError();
      const MultiTag& m = field.tag();
      auto arg = std::make_unique<Arg>();
      arg->name = m.Get("positional-arg-name");
      if (arg->name.empty()) arg->name = field.name;
      arg->description = m.Get("description");
      std::string req = m.Get("required");
      // The count is one number or a range: "3" needs three values, "2-4" sets required to 2 and
      // requiredMaximum to 4. A text that is no number, such as "yes", leaves required at 1.
      // ParseInt returns an error, so the negation means success.
      if (!req.empty()) {
        arg->required = 1;
        auto dash = req.find('-');
        std::int64_t n = 0;
        if (dash != std::string::npos) {
          if (!detail::ParseInt(req.substr(0, dash), 10, 32, &n)) arg->required = static_cast<int>(n);
          if (!detail::ParseInt(req.substr(dash + 1), 10, 32, &n)) {
            arg->requiredMaximum = static_cast<int>(n);
          }
        } else if (!detail::ParseInt(req, 10, 32, &n)) {
          arg->required = static_cast<int>(n);
        }
      }
      void* address = field.address(record.get());
      // The value refers to the field inside the caller's record, so the record must outlive this
      // command.
      arg->value_ = field.kind == FieldKind::Value ? Value(address, field.valueOps)
                                                   : Value(address, OtherOps());
      // Borrowed from the record's field table, which must therefore live as long as the argument;
      // HelpRecord keeps its table in a function static for example.
      arg->tag_ = &m;
      args_.push_back(std::move(arg));
      // This reads the tag of the enclosing field, not of the single argument, and applies to the
      // command as a whole. Being inside the loop, it has no effect for a record without fields.
      if (!tag.Get("required").empty()) argsRequired = true;
    }
    return true;
  }
  std::string sub = tag.Get("command");
  if (!sub.empty()) {
    // Name, aliases and visibility come from the declaring tag, so the command can be found and
    // listed before its own record is scanned.
    auto command = AddCommand(sub, tag.Get("description"), tag.Get("long-description"), record);
    if (!command.ok()) return command.error();
    (*command)->hidden = !tag.Get("hidden").empty();
    if (!tag.Get("subcommands-optional").empty()) (*command)->subcommandsOptional = true;
    auto aliases = tag.GetMany("alias");
    if (!aliases.empty()) (*command)->aliases = std::move(aliases);
    return true;
  }
  return parentGroup->scanSubGroupHandler(record, declaring);
}

// The first reading may run the postponed scan and so change the lists, which is why the const is
// cast away. The pointers stay owned by this command.
std::vector<Command*> Command::Commands() const {
  const_cast<Command*>(this)->scanIfPending();
  std::vector<Command*> out;
  out.reserve(commands_.size());
  for (const auto& c : commands_) out.push_back(c.get());
  return out;
}

std::vector<Arg*> Command::Args() const {
  const_cast<Command*>(this)->scanIfPending();
  std::vector<Arg*> out;
  out.reserve(args_.size());
  for (const auto& a : args_) out.push_back(a.get());
  return out;
}

// Looks at direct subcommands only and compares exactly, case included. The first match in order
// of adding wins, so an earlier command's alias goes before a later command's name.
Command* Command::Find(std::string_view commandName) const {
  const_cast<Command*>(this)->scanIfPending();
  for (const auto& c : commands_) {
    if (c->name == commandName) return c.get();
    for (const auto& a : c->aliases) {
      if (a == commandName) return c.get();
    }
  }
  return nullptr;
}

// The cast gives null for a missing parent and for one that is not a Command, which ends the
// upward walks.
Command* Command::parentCommand() const { return dynamic_cast<Command*>(parent_); }

Option* Command::FindOptionByLongName(std::string_view longName) const {
  for (const Command* c = this; c != nullptr; c = c->parentCommand()) {
    // The qualified call searches just this command's groups; unqualified, it would pick this
    // method again and recurse without end. Going upwards from here lets the nearest command win.
    if (Option* o = c->Group::FindOptionByLongName(longName)) return o;
  }
  return nullptr;
}

Option* Command::FindOptionByShortName(char32_t shortName) const {
  for (const Command* c = this; c != nullptr; c = c->parentCommand()) {
    if (Option* o = c->Group::FindOptionByShortName(shortName)) return o;
  }
  return nullptr;
}

// Visits a command before its subcommands, each scanned before its visit. Without recursive it
// stops at the direct subcommands. The visitor must not add subcommands to a command whose loop is
// running, since a growing vector invalidates the iteration.
void Command::eachCommand(const std::function<void(Command*)>& visit, bool recursive) {
  scanIfPending();
  visit(this);
  for (const auto& c : commands_) {
    if (recursive) {
      c->eachCommand(visit, true);
    } else {
      c->scanIfPending();
      visit(c.get());
    }
  }
}

void Command::eachScannedCommand(const std::function<void(Command*)>& visit) {
  if (scanPending_) return;  // nothing below it is scanned either
  visit(this);
  for (const auto& c : commands_) c->eachScannedCommand(visit);
}

// Walking through eachCommand scans the whole tree below this command, even under ScanOnDemand.
void Command::eachOption(const std::function<void(Command*, Group*, Option*)>& visit) {
  eachCommand(
      [&](Command* c) {
        c->eachGroup([&](Group* g) {
          for (const auto& o : g->options_) visit(c, g, o.get());
        });
      },
      true);
}

// Follows the chain of active commands from this one down, so groups of subcommands that were not
// chosen are passed over.
void Command::eachActiveGroup(const std::function<void(Command*, Group*)>& visit) {
  for (Command* c = this; c != nullptr; c = c->active) {
    c->eachGroup([&](Group* g) { visit(c, g); });
  }
}

std::vector<Command*> Command::sortedVisibleCommands() const {
  const_cast<Command*>(this)->scanIfPending();
  std::vector<Command*> out;
  for (const auto& c : commands_) {
    if (!c->hidden) out.push_back(c.get());
  }
  // Sorts a copy, so commands_ keeps its order of adding; commands with equal names stay in that
  // order too.
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->name < b->name; });
  return out;
}

std::vector<Command*> Command::selectedVisibleCommands(std::string_view commandType) const {
  std::vector<Command*> out = sortedVisibleCommands();
  if (commandType.empty()) return out;
  std::erase_if(out, [&](const Command* c) { return c->type != commandType; });
  return out;
}

bool Command::hasCliOptions() {
  bool result = false;
  eachGroup([&](Group* g) {
    // Help options are not counted, as they could make a command without options of its own seem
    // to have some.
    if (g->isBuiltinHelp_) return;
    for (const auto& o : g->options_) {
      if (o->canCli()) result = true;
    }
  });
  return result;
}

void Command::addHelpGroups(const std::function<base::Error()>& showHelp) {
  if (scanPending_) {
    // Added after the record's own groups, once they are scanned.
    if (!hasBuiltinHelpGroup_) pendingHelp_ = showHelp;
  } else {
    addHelpGroup(showHelp);
  }
  // Subcommands already present are served now, even if this command's scan is pending. When
  // ensureScanned later repeats the walk, hasBuiltinHelpGroup_ keeps them from getting a second
  // group.
  for (const auto& c : commands_) c->addHelpGroups(showHelp);
}

void Command::addHelpGroup(const std::function<base::Error()>& showHelp) {
  if (hasBuiltinHelpGroup_) return;
  // Owned by the command because the group's Record is made from a plain pointer to it.
  helpRecord_ = std::make_unique<HelpRecord>();
  helpRecord_->ShowHelpWindows = showHelp;
  helpRecord_->ShowHelpPosix = showHelp;
  auto group = AddGroup("Help Options", "", Record(helpRecord_.get()));
  if (group.ok()) (*group)->isBuiltinHelp_ = true;
  hasBuiltinHelpGroup_ = true;
}

// Later entries overwrite earlier ones under the same key, so the order of the calls decides which
// option or command a name means. A zero short name or empty long name means there is none and
// gets no entry.
void Command::fillLookup(Lookup& lookup, bool onlyOptions) {
  eachGroup([&](Group* g) {
    for (const auto& o : g->options_) {
      if (o->shortName != 0) lookup.shortNames[o->shortName] = o.get();
      if (!o->longName.empty()) lookup.longNames[o->LongNameWithNamespace()] = o.get();
    }
  });
  if (onlyOptions) return;
  for (const auto& c : commands_) {
    lookup.commands[c->name] = c.get();
    for (const auto& a : c->aliases) lookup.commands[a] = c.get();
  }
}

Command::Lookup Command::makeLookup() {
  (void)ensureScanned();
  Lookup lookup;
  std::vector<Command*> parents;
  for (Command* p = parentCommand(); p != nullptr; p = p->parentCommand()) parents.push_back(p);
  // Parents were collected from the nearest outwards and are replayed in reverse, with this
  // command last. If both the root and this command define -v, the root's entry is written first
  // and then replaced by this one's, matching the nearest-first search of FindOptionByShortName.
  // Parents add options only, so their other subcommands cannot be selected from here.
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) (*it)->fillLookup(lookup, true);
  fillLookup(lookup, false);
  return lookup;
}

}  // namespace cav::flags
