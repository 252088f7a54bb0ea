/*
 * Parses each row's declaration while its table is built, keeping a failure in that row so the
 * others still parse, and makes type names readable.
 */
#include "flags/record.h"

#include <cxxabi.h>

#include <cstdlib>

#include "flags/utf8.h"

namespace cav::flags {

FieldTable::FieldTable(std::string typeName, std::vector<FieldInfo> fields)
    : typeName_(std::move(typeName)), fields_(std::move(fields)) {
  for (auto& f : fields_) {
    f.tag_ = MultiTag(f.declaration);
    f.tagError_ = f.tag_.Parse();
  }
}

namespace detail {
std::string Demangle(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates with malloc, so free must release the buffer.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
  return type.name();
}

std::string ShortTypeName(const std::type_info& type) {
  std::string name = Demangle(type);
  auto templateArgs = name.find('<');
  // Searching back from the first '<' skips qualifiers inside template arguments: a::B<c::D> gives
  // B<c::D>.
  auto colon = name.rfind("::", templateArgs);
  return colon == std::string::npos ? name : name.substr(colon + 2);
}
}  // namespace detail

}  // namespace cav::flags
