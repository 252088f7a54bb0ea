// The command table: one row per command of the two entity trees. A row
// names the record that runs the command, where the command stands in the
// noun-first tree (cav dataset upload, cav lane threshold get) and in the
// verb-first tree (cav upload dataset, cav get lane threshold), and its
// texts there. Adding a command is adding its row.
//
// Kind rows (eachKind set) stand once for every kind that offers their verb,
// with a record bound to that kind; their names, aliases and Shorts are
// formats in which "{kind}" is the kind's name and "{a}" the name after its
// article ("a dataset", "an appsession"). The rows of other commands stand
// once, below the kind or the noun of no kind (lane, manifest, workflow)
// that their noun-first path names.
//
// Order: the noun-first children of a node are its rows in table order, a
// group where its first row stands. In the verb-first tree a verb holds its
// kind rows first, one child per kind, then the groups right below it in
// group-table order, then its other rows in table order; deeper groups
// stand where their first row does.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "commands/builders/builders.h"
#include "flags/record.h"

namespace cav::commands::builders {

// The first word of a noun-first path, and the name of a verb-first command,
// that stand for each kind.
inline constexpr std::string_view kEachKind = "{kind}";

// Up to three words: a path, or a command's aliases. The tables are
// constants, so building the trees at start-up copies only what it mounts.
class Words {
 public:
  constexpr Words() = default;
  constexpr Words(std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) words_.at(size_++) = word;
  }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr std::string_view operator[](std::size_t i) const { return words_[i]; }
  constexpr const std::string_view* begin() const { return words_.data(); }
  constexpr const std::string_view* end() const { return words_.data() + size_; }
  constexpr std::string_view back() const { return words_[size_ - 1]; }
  // The first n words.
  constexpr Words Prefix(std::size_t n) const {
    Words out = *this;
    out.size_ = n;
    return out;
  }
  friend constexpr bool operator==(const Words& a, const Words& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (a.words_[i] != b.words_[i]) return false;
    }
    return true;
  }

 private:
  std::array<std::string_view, 3> words_{};
  std::size_t size_ = 0;
};

// Makes a fresh record for one mounted command; kind is the kind the command
// stands for (null for the commands of no kind row).
using RecordMaker = flags::Record (*)(const EntityPtr& kind);

// Where a command stands in one tree. path holds the words of the nodes
// above it, starting with the kind (noun-first) or the verb (verb-first);
// an empty path leaves the command out of that tree.
struct Place {
  Words path;
  std::string_view name;
  Words aliases;
  std::string_view shortText;
  std::string_view longText;
};

struct CommandRow {
  RecordMaker make;
  std::optional<Verb> eachKind;
  Place noun;
  Place verb;
};

// Every command of the two trees, in order.
std::span<const CommandRow> CommandTable();

// The Type of the verb-first commands and of the noun-first ones.
inline constexpr std::string_view kActionType = "action";
inline constexpr std::string_view kEntityType = "entity";

// A node that only holds commands: a verb-first command (one word, type
// action), a noun-first command (one word, type entity: kEachKind for the
// kinds, or a noun of no kind), or a group on the way to a command (get
// workflow, dataset property, workflow threshold). Groups below a kind have
// the kind formats of the kind rows.
struct GroupRow {
  Words path;  // the group's own word last
  Words aliases;
  std::string_view shortText;
  std::string_view longText;
  std::string_view type;
};

// The verb-first commands, in registration order, then their groups, the
// noun-first commands of no kind in registration order, their groups, and
// those of the kinds.
std::span<const GroupRow> GroupTable();

}  // namespace cav::commands::builders
