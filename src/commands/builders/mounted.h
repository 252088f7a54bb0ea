// The commands of other packages that the trees mount, one row each. A row
// whose maker is empty stands for a command not built yet: it is left out of
// the trees until its package lands and the row gets its maker.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "flags/record.h"
#include "types/types.h"

namespace cav::commands::builders {

// One fixed node below a verb-first command: a command (make set) or a group
// of commands (children). A group whose children are all absent is absent.
struct MountedNode {
  std::string name;
  std::vector<std::string> aliases;
  std::string shortText;
  std::string longText;
  std::function<flags::Record()> make;
  std::vector<MountedNode> children;
};

// The fixed children of one verb-first command, in order. They follow the
// verb's per-kind children and its property and attribute nodes.
struct MountedVerb {
  std::string verb;
  std::vector<MountedNode> children;
};
const std::vector<MountedVerb>& MountedVerbChildren();

// Records that are bound to a kind (their T set to it), made per kind.
using KindRecordMaker = std::function<flags::Record(const types::EntityPtr& kind)>;
// download (noun-first and verb-first): the file export command.
const KindRecordMaker& ExportFilesMaker();
// launch (application only): the application launch command.
const KindRecordMaker& LaunchMaker();

}  // namespace cav::commands::builders
