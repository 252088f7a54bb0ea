// Option values: assignment, actions, defaults and default literals.
#include <fmt/format.h>

#include "flags/parser.h"
#include "flags/utf8.h"

namespace cav::flags {

// Holds what an option does with its value: naming itself, taking text, falling back to defaults
// and describing those defaults. Command line values and defaults both go through set, so choices
// and function options behave the same for either source. set also records that the option was
// assigned, and that record decides whether a list or map is emptied first and whether defaults
// are still wanted.
std::string Option::LongNameWithNamespace() const {
  if (longName.empty()) return {};
  const std::string& delimiter = group_ && group_->parser() ? group_->parser()->namespaceDelimiter : ".";
  std::string name = longName;
  // The walk goes from the innermost group outwards and prepends, so the outermost namespace ends
  // up first: "host" in group "db" inside group "app" becomes "app.db.host" with a dot as
  // delimiter. Groups without a namespace add nothing.
  for (const Group* g = group_; g != nullptr; g = g->parent()) {
    if (!g->nameSpace.empty()) name = g->nameSpace + delimiter + name;
  }
  return name;
}

std::string Option::String() const {
  const Parser* p = group_ ? group_->parser() : nullptr;
  std::string sp = p ? p->shortPrefix() : "-";
  std::string lp = p ? p->longPrefix() : "--";
  if (shortName != 0) {
    std::string s = sp + utf8::Encode(shortName);
    if (!longName.empty()) s += ", " + lp + LongNameWithNamespace();
    return s;
  }
  if (!longName.empty()) return lp + LongNameWithNamespace();
  return {};
}

std::string Option::shortAndLongName() const {
  const Parser* p = group_ ? group_->parser() : nullptr;
  std::string out;
  if (shortName != 0) out = (p ? p->shortPrefix() : "-") + utf8::Encode(shortName);
  if (!longName.empty()) {
    if (shortName != 0) out += "/";
    out += longName;
  }
  return out;
}

base::Error Option::set(const std::string* text) {
  // Only the first assignment empties a list or map, which drops earlier contents; repeated
  // options in the same parse then find isSet_ true and leave the collected values alone.
  if ((value_.isList() || value_.isMap()) && !isSet_) value_.Empty();
  isSet_ = true;
  preventDefault_ = true;
  if (!choices.empty() && text != nullptr) {
    bool found = false;
    for (const auto& c : choices) {
      if (c == *text) {
        found = true;
        break;
      }
    }
    if (!found) {
      std::string allowed;
      for (std::size_t i = 0; i + 1 < choices.size(); ++i) {
        if (i != 0) allowed += ", ";
        allowed += choices[i];
      }
      // For the choices a, b and c the loop yields "a, b" and this adds " or c". A single choice
      // skips both and stands alone.
      if (choices.size() > 1) allowed += " or ";
      allowed += choices.back();
      return NewError(ErrorType::InvalidChoice,
                      fmt::format("Invalid value `{}' for option `{}'. Allowed values are: {}", *text,
                                  String(), allowed));
    }
  }
  if (isFunc()) return call(text);
  return value_.Convert(text ? std::string_view(*text) : std::string_view(), tag_);
}

void Option::empty() {
  if (!isFunc()) value_.Empty();
}

base::Error Option::call(const std::string* text) { return value_.Call(text, tag_); }

base::Error Option::clearDefault(base::Env& env, std::string* envKey) {
  if (envKey) envKey->clear();
  std::vector<std::string> used = defaults;
  if (!envDefaultKey.empty()) {
    if (auto v = env.GetEnv(envDefaultKey)) {
      used.clear();
      if (!envDefaultDelim.empty()) {
        // Empty pieces are kept: "a,,b" split at "," gives "a", "" and "b". The last piece is
        // added when no delimiter is left, so a value without one is a single item.
        std::string_view rest = *v;
        while (true) {
          auto pos = rest.find(envDefaultDelim);
          if (pos == std::string_view::npos) {
            used.emplace_back(rest);
            break;
          }
          used.emplace_back(rest.substr(0, pos));
          rest.remove_prefix(pos + envDefaultDelim.size());
        }
      } else {
        used.push_back(*v);
      }
      // A filled envKey tells the caller that the values came from the environment, which
      // marshalError then mentions.
      if (envKey) *envKey = envDefaultKey;
    }
  }
  if (!used.empty()) {
    empty();
    base::Error first;
    // A failing value does not stop the later ones from being applied; the first error is the one
    // returned.
    for (const auto& d : used) {
      base::Error err = set(&d);
      if (err && !first) first = err;
    }
    return first;
  }
  if (value_.isMap() || value_.isList()) {
    // Containers always exist in C++; an absent storage is the empty one already.
  }
  return {};
}

void Option::updateDefaultLiteral() {
  std::string def;
  if (defaults.empty() && canArgument()) {
    if (value_.ShowDefault()) {
      auto s = value_.ToString(tag_);
      if (s.ok()) def = std::move(*s);
    }
  } else if (!defaults.empty()) {
    for (std::size_t i = 0; i < defaults.size(); ++i) {
      if (i != 0) def += ", ";
      def += QuoteIfNeeded(defaults[i]);
    }
  }
  defaultLiteral_ = std::move(def);
}

}  // namespace cav::flags
