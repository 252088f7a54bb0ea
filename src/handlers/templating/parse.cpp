#include "handlers/templating/template.h"

namespace cav::handlers::templating {

struct Template::Tree {
  std::string name;
};

const std::string& Template::name() const { return tree_->name; }

base::Error Template::Execute(std::string&, const Value&, const Hooks&, const Limits&) const {
  return base::Error::New("template: executing is not available yet");
}

base::Result<Template> Parse(std::string_view, std::string_view name) {
  return base::Errorf("template: {}: parsing is not available yet", name);
}

}  // namespace cav::handlers::templating
