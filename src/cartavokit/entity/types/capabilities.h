// Capabilities: which optional operations an entity wrapper offers. The
// command layer offers a generic verb for an entity kind, and runs it on a
// resolved entity, only when the kind's wrapper offers the operation with
// exactly the shape below.
//
// How a wrapper offers an operation: it derives from the operation's
// interface and overrides it. Nothing else is registered:
//
//   class DataSet : public entity::Wrapper<models::DataSet>, public connector::Entity,
//                   public Archiver, public Unarchiver, public Deleter, ...
//
// A wrapper whose operation of the same name has another shape (the
// current-generation run's Update takes a run update request, the
// sequencing statistics' Getter returns no error) does not derive from the
// interface and so does not offer the capability.
//
// How the command layer asks, on a wrapper value at run time:
// OfferedBy(entity).Has(Capability::Rename), or As<Renamer>(entity) to call it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cartavokit/connector/connector.h"
#include "cartavokit/io/transfer.h"
#include "schema/values.h"

namespace cav::cartavokit::entity::types {

class Property;
using PropertyPtr = std::shared_ptr<Property>;

// The interfaces, one operation each (Properties and Property come as two).
// Operations are const: a wrapper shares its record with every copy, and an
// operation that changes the entity decodes the reply into that record.

class Archiver {
 public:
  virtual ~Archiver() = default;
  virtual base::Error Archive() const = 0;
};

class Unarchiver {
 public:
  virtual ~Unarchiver() = default;
  virtual base::Error Unarchive() const = 0;
};

class Deleter {
 public:
  virtual ~Deleter() = default;
  virtual base::Error Delete() const = 0;
};

class PreserveMetadataDeleter {
 public:
  virtual ~PreserveMetadataDeleter() = default;
  virtual base::Error DeletePreserveMetadata() const = 0;
};

class Renamer {
 public:
  virtual ~Renamer() = default;
  virtual base::Error Rename(const std::string& name) const = 0;
};

// A field update by the command layer's field name.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual base::Error Update(const std::string& field, const std::string& value) const = 0;
};

using io::GetterEntity;
using io::PutterEntity;

// Attribute groups by name; each value an object of attribute names and values.
using AttributeMap = std::map<std::string, schema::JsonValue>;

class AttributeLister {
 public:
  virtual ~AttributeLister() = default;
  virtual AttributeMap Attributes() const = 0;
};
using AttributeEntity = AttributeLister;

class PropertyLister {
 public:
  virtual ~PropertyLister() = default;
  virtual base::Result<std::vector<PropertyPtr>> Properties() const = 0;
};

class PropertyGetter {
 public:
  virtual ~PropertyGetter() = default;
  virtual base::Result<PropertyPtr> Property(const std::string& name) const = 0;
};

class PropertySetter {
 public:
  virtual ~PropertySetter() = default;
  virtual base::Error SetProperties(const std::vector<PropertyPtr>& properties) const = 0;
};

// Everything the property commands need.
class PropertyEntity : public PropertyLister, public PropertyGetter, public PropertySetter {};

// The columns of the capability table.
enum class Capability : std::uint8_t {
  Archive,                 // Archiver
  Unarchive,               // Unarchiver
  Delete,                  // Deleter
  DeletePreserveMetadata,  // PreserveMetadataDeleter
  Rename,                  // Renamer
  Update,                  // Updater
  Putter,                  // PutterEntity
  Getter,                  // GetterEntity
  Attributes,              // AttributeLister
  Properties,              // PropertyLister and PropertyGetter
  SetProperties,           // PropertySetter
};
inline constexpr int kCapabilityCount = 11;

class CapabilitySet {
 public:
  constexpr CapabilitySet() = default;
  constexpr CapabilitySet(std::initializer_list<Capability> cs) {
    for (Capability c : cs) bits_ |= Bit(c);
  }
  constexpr bool Has(Capability c) const { return (bits_ & Bit(c)) != 0; }
  constexpr CapabilitySet With(Capability c) const {
    CapabilitySet s = *this;
    s.bits_ |= Bit(c);
    return s;
  }
  friend constexpr bool operator==(CapabilitySet, CapabilitySet) = default;

 private:
  static constexpr std::uint32_t Bit(Capability c) { return 1u << static_cast<unsigned>(c); }
  std::uint32_t bits_ = 0;
};

// What a wrapper value offers, whatever its static type.
CapabilitySet OfferedBy(const connector::Entity& entity);

// The interface I of a wrapper value, or nullptr when it does not offer it.
template <class I>
const I* As(const connector::Entity& entity) {
  return dynamic_cast<const I*>(&entity);
}

}  // namespace cav::cartavokit::entity::types
