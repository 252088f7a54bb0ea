/*
 * Puts the text prefix of a flag number before a filter's value: flag 3 turns "abc" into "-~abc",
 * and flagging twice stacks the prefixes.
 */
#include "cartavokit/connector/filter/filter.h"

namespace cav::cartavokit::connector::filter {

std::string_view FlagPrefix(int flag) {
  switch (flag) {
    case kLike:
      return "~";
    case kNot:
      return "-";
    case kNotLike:
      return "-~";
    default:
      return "";
  }
}

Filter Flag(const Filter& f, int flag) {
  return Filter(f.Key(), std::string(FlagPrefix(flag)) + f.String());
}

}  // namespace cav::cartavokit::connector::filter
