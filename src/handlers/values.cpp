/*
 * Turns command results held in std::any into cli::fields values, and those into values for the
 * template engine. ItemValue hands AdaptItem to cli::fields::FromItem as the adapter that
 * recognises entity pointers and wrappers held by value. TemplateValue converts scalars, lists and
 * JSON at once but wraps a record whole, and TemplateHooks unwraps it when a field is looked up or
 * the value is printed. Records and JSON nodes refer to data held elsewhere, so an owner has to
 * travel with them.
 */
#include "handlers/values.h"

#include "cartavokit/entity/entity.h"
#include "cartavokit/entity/types/application.h"
#include "cartavokit/entity/types/appresult.h"
#include "cartavokit/entity/types/appsession.h"
#include "cartavokit/entity/types/biosample.h"
#include "cartavokit/entity/types/dataset.h"
#include "cartavokit/entity/types/domain.h"
#include "cartavokit/entity/types/file.h"
#include "cartavokit/entity/types/lane.h"
#include "cartavokit/entity/types/library.h"
#include "cartavokit/entity/types/pool.h"
#include "cartavokit/entity/types/preprequest.h"
#include "cartavokit/entity/types/project.h"
#include "cartavokit/entity/types/property.h"
#include "cartavokit/entity/types/run.h"
#include "cartavokit/entity/types/sample.h"
#include "cartavokit/entity/types/seqstats.h"
#include "cartavokit/entity/types/token.h"
#include "cartavokit/entity/types/trash.h"
#include "cartavokit/entity/types/user.h"

#include <nlohmann/json.hpp>

namespace cav::handlers {

namespace types = cartavokit::entity::types;
using cli::fields::Value;

// Null and nullopt differ: a ModelRef with an empty ref gives Null, while a model of another type
// gives nullopt, which EntityValue turns into an Opaque value.
std::optional<Value> ModelValue(const std::any& model) {
  if (const auto* m = std::any_cast<cartavokit::entity::ModelRef>(&model)) {
    if (!m->ref) return Value::Null();
    return Value::Record(m->ref, m->keep);
  }
  return std::nullopt;
}

Value EntityValue(const APIEntity& entity) {
  if (!entity) return Value::Null();
  std::optional<Value> v = ModelValue(entity->Model());
  if (!v) return Value::Opaque(std::any(entity));
  // The record stays alive with its wrapper.
  if (v->type() == Value::Type::Record) return Value::Record(v->record(), entity);
  return *v;
}

namespace {

template <class W>
bool TryWrapper(const std::any& item, std::optional<Value>& out) {
  if (const W* w = std::any_cast<W>(&item)) {
    // The value refers to the wrapper's record without copying it, so recordPtr goes along as its
    // owner.
    out = Value::Record(schema::Ref(w->record()), w->recordPtr());
    return true;
  }
  return false;
}

template <class... W>
std::optional<Value> FirstWrapper(const std::any& item) {
  // The fold over || stops at the first type that matches; when none does, out is still nullopt.
  std::optional<Value> out;
  (TryWrapper<W>(item, out) || ...);
  return out;
}

}  // namespace

// std::any_cast matches the exact stored type and does not convert to a base class. Both pointer
// types therefore need their own test, and a wrapper type absent from the list ends as nullopt.
std::optional<Value> AdaptItem(const std::any& item) {
  if (const auto* e = std::any_cast<APIEntity>(&item)) return EntityValue(*e);
  if (const auto* e = std::any_cast<std::shared_ptr<cartavokit::connector::Entity>>(&item)) {
    return EntityValue(*e);
  }
  return FirstWrapper<types::Application, types::AppResult, types::AppSession, types::V1AppSession,
                      types::BioSample, types::DataSet, types::Domain, types::File, types::Lane,
                      types::LaneLibraryMapping, types::RunLaneSummary, types::Library, types::Pool,
                      types::PrepRequest, types::Project, types::Property, types::Run, types::V2Run,
                      types::Sample, types::SeqStatItem, types::Token, types::TrashItem, types::User>(item);
}

Value ItemValue(const std::any& item) { return cli::fields::FromItem(item, AdaptItem); }

}  // namespace cav::handlers

namespace cav::handlers {

templating::Value TemplateValue(const Value& v) {
  using T = Value::Type;
  using TV = templating::Value;
  switch (v.type()) {
    case T::Null: return TV::Null();
    case T::Text: return TV::Text(v.text());
    case T::Int: return TV::Int(v.integer());
    case T::Float: return TV::Float(v.number());
    case T::Bool: return TV::Bool(v.boolean());
    case T::Date: return TV::Date(v.date().String(), v.date().UnixNano());
    case T::List: {
      std::vector<TV> items;
      items.reserve(v.list().size());
      for (const auto& e : v.list()) items.push_back(TemplateValue(e));
      return TV::List(std::move(items));
    }
    case T::Json:
      if (v.json().is_array()) {
        std::vector<TV> items;
        // The node points into the parsed document, so each element takes over v's owner to keep
        // that document alive.
        for (const auto& e : v.json()) items.push_back(TemplateValue(Value::JsonNode(&e, v.owner())));
        return TV::List(std::move(items));
      }
      if (v.json().is_object()) {
        std::vector<TV::Entry> entries;
        for (auto it = v.json().begin(); it != v.json().end(); ++it) {
          entries.emplace_back(it.key(), TemplateValue(Value::JsonNode(&it.value(), v.owner())));
        }
        return TV::Map(std::move(entries));
      }
      {
        // A JSON scalar reads as the matching value.
        const auto& j = v.json();
        if (j.is_string()) return TV::Text(j.get<std::string>());
        if (j.is_boolean()) return TV::Bool(j.get<bool>());
        // Integers must be tested first because is_number also holds for them: 3 becomes Int, 3.0
        // falls through to Float.
        if (j.is_number_integer()) return TV::Int(j.get<std::int64_t>());
        if (j.is_number()) return TV::Float(j.get<double>());
        return TV::Null();
      }
    // The whole Value goes into the std::any, since the hooks cast back to exactly that type.
    case T::Record: return TV::Foreign(std::any(v), std::string(v.record().schema->name()));
    case T::Paginator:
    case T::Opaque: return TV::Foreign(std::any(v), "value");
  }
  return TV::Null();
}

const templating::Hooks& TemplateHooks() {
  // The lambdas capture nothing and the static is initialised once, so the returned reference
  // stays valid and can be shared between threads.
  static const templating::Hooks hooks{
      [](const std::any& value, std::string_view name) -> base::Result<std::optional<templating::Value>> {
        const auto* v = std::any_cast<Value>(&value);
        if (v == nullptr) return std::optional<templating::Value>();
        if (v->type() != Value::Type::Record && v->type() != Value::Type::Json) {
          return std::optional<templating::Value>();
        }
        auto f = cli::fields::Member(*v, name);
        // A failed lookup is reported as no value, not as an error.
        if (!f.ok()) return std::optional<templating::Value>();
        // Converting the field again makes a nested record Foreign too, so this same hook serves
        // the next step of a path.
        return std::optional<templating::Value>(TemplateValue(*f));
      },
      [](const std::any& value) -> std::string {
        const auto* v = std::any_cast<Value>(&value);
        return v ? v->String() : std::string("<value>");
      }};
  return hooks;
}

}  // namespace cav::handlers
