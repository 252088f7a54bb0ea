// Command results as encodable values: entity wrappers of the client library
// (by value in paginator items, or behind entity pointers) become records.
// The functions hold no state and may be called from any thread.
#pragma once

#include <any>
#include <optional>

#include "cli/fields/fields.h"
#include "handlers/entity.h"
#include "handlers/templating/template.h"

namespace cav::handlers {

// An entity wrapper's record, kept alive with the wrapper; Null for null.
cli::fields::Value EntityValue(const APIEntity& entity);
// The record behind a Model() value (an entity::ModelRef), or nullopt.
std::optional<cli::fields::Value> ModelValue(const std::any& model);
// The adapter for fields::Unpack: every wrapper type of the client library
// held by value, and std::shared_ptr to a connector::Entity.
std::optional<cli::fields::Value> AdaptItem(const std::any& item);
// A paginator item or command value as an encodable value: fields::FromItem
// with AdaptItem, so every entity wrapper of the client library is a record.
cli::fields::Value ItemValue(const std::any& item);

// A value as the template engine sees it: scalars and lists as its own
// values, dates printed in the default value format, records and JSON nodes
// read field by field through TemplateHooks.
templating::Value TemplateValue(const cli::fields::Value& value);
// The engine's hooks for TemplateValue's records: a field by its name (a
// record's field or included field, a JSON object's key; lists stay lists),
// and the default value format of cells for printing.
const templating::Hooks& TemplateHooks();

}  // namespace cav::handlers
