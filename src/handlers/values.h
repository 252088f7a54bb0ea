// Command results as encodable values: entity wrappers of the client library
// (by value in paginator items, or behind entity pointers) become records.
#pragma once

#include <any>
#include <optional>

#include "cli/fields/fields.h"
#include "handlers/entity.h"

namespace cav::handlers {

// An entity wrapper's record, kept alive with the wrapper; Null for null.
cli::fields::Value EntityValue(const APIEntity& entity);
// The record behind a Model() value (an entity::ModelRef), or nullopt.
std::optional<cli::fields::Value> ModelValue(const std::any& model);
// The adapter for fields::Unpack: every wrapper type of the client library
// held by value, and std::shared_ptr to a connector::Entity.
std::optional<cli::fields::Value> AdaptItem(const std::any& item);

}  // namespace cav::handlers
