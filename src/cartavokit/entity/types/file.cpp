/*
 * Wraps single files and makes each a download source, with Getter passing a copy of the wrapper
 * to the file container.
 */
#include "cartavokit/entity/types/file.h"

#include "cartavokit/io/download.h"

namespace cav::cartavokit::entity::types {

std::string File::Href() const { return Path("/v2/files/%s", record().Id); }

base::Result<io::GetterContainerPtr> File::Getter(const std::vector<std::string>& extensions) const {
  return io::NewFileGetterContainer(connector(), true, std::make_shared<File>(*this), extensions);
}

namespace constructor {
const connector::ConstructorFn File = Construct<types::File>();
}  // namespace constructor

namespace getter {
base::Result<types::File> File(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::File>(connector, "/v2/files/%s", {id});
}
// Reads from the older path but returns the same wrapper type, so Href on the result still gives
// the /v2 path.
base::Result<types::File> V1File(const ConnectorPtr& connector, const std::string& id) {
  return GetOne<types::File>(connector, "/v1pre3/files/%s", {id});
}
}  // namespace getter

}  // namespace cav::cartavokit::entity::types
