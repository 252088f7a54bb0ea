// Named configuration files: one INI file per connection in the ".cartavo"
// directory under the user's home, holding "apiServer" and "accessToken" in
// the default section. Files are created owner-only (0600) in an owner-only
// directory (0700) and replaced only when asked, through a temporary file
// renamed over the old one so that a failure never loses the old token.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "base/env.h"
#include "base/error.h"
#include "base/utf8.h"
#include "cartavokit/ini.h"

namespace cav::cartavokit {

struct Instance;

struct ConfigurationFile {
  std::string Name;      // the base name without a final ".cfg"
  ini::Section Section;  // the default section
  ini::File File;
  std::string Path;

  // The server and token; "missing 'accessToken' from DEFAULT section" (checked
  // first) or "missing 'apiServer' from DEFAULT section" when one is empty.
  base::Result<std::pair<std::string, std::string>> Credentials() const;
  // An instance from the credentials, named after the file.
  base::Result<cartavokit::Instance> Instance(const std::string& agent) const;
};

// "" and "default" name default.cfg; ".cfg" is added unless the name already
// ends so (letter case counts).
std::string ConfigurationFileName(const std::string& name);

// Refuses names that could leave the configuration directory: path
// separators, NUL, "." and "..".
base::Error CheckConfigurationName(const std::string& name);

// Marks an error of a value or a file that is refused on purpose (a token
// with a control character, a configuration that is not a regular file or
// is too large), whose text says why and is worth showing.
struct RefusedConfiguration : base::ErrorDetail {};

// The largest configuration file that is read; a configuration is a few
// hundred bytes.
inline constexpr std::size_t kMaxConfigurationFileSize = 1 << 20;

// Refuses a server or token holding a line break or NUL: in a file it would
// add keys of its own, in a request header headers of its own
// ("<what> must not contain line breaks or NUL characters"); and one holding
// any other control character, C0, DEL or C1 ("<what> holds a control
// character"). Both carry RefusedConfiguration.
base::Error CheckCredentialText(const char* what, const std::string& v);

// The user's home directory: $HOME, else the account database.
base::Result<std::string> HomeDirectory(base::Env& env = base::Env::Default());

// The path of ".cartavo" under the home directory and the result of checking
// that it exists (a "does not exist" error when it is missing; the path is
// then still given).
struct DirectoryCheck {
  std::string path;
  base::Error error;
};
DirectoryCheck GetConfigurationDirectory(base::Env& env = base::Env::Default());

// Creates the directory owner-only (0700) when it is missing.
base::Error CreateConfigurationDirectory(base::Env& env = base::Env::Default());

// The directory joined with the file name of name; fails when the directory
// is missing or the name is refused.
base::Result<std::string> GetNamedConfigurationPath(const std::string& name,
                                                    base::Env& env = base::Env::Default());

// Reads and parses the file at path (links followed). Only a regular file of
// at most kMaxConfigurationFileSize bytes is read: a named pipe, a device or
// a larger file is refused without blocking, naming the path and why
// (RefusedConfiguration). Failures are wrapped in "could not parse config
// file".
base::Result<ConfigurationFile> OpenConfigurationFile(const std::string& path);
base::Result<ConfigurationFile> OpenNamedConfigurationFile(const std::string& name,
                                                           base::Env& env = base::Env::Default());

// Writes a new file with the two keys. An existing file is replaced only with
// force; a directory at the path is refused.
base::Result<ConfigurationFile> NewConfigurationFile(const std::string& path,
                                                     const std::string& server,
                                                     const std::string& token, bool force);
// Fails when the configuration directory is a symbolic link to a folder
// that others may use (any group or other permission bit), naming the link's
// target (RefusedConfiguration); such a folder is never restricted, since it
// may be anyone's. Nothing is changed.
base::Error CheckConfigurationDirectoryLink(base::Env& env = base::Env::Default());

// The file goes into the configuration directory; a directory that others
// may use (any group or other permission bit) is first restricted to 0700,
// and *notice (when given) then says so, for the caller to show as a warning.
// A directory reached through a symbolic link is never restricted: one open
// to others is refused as CheckConfigurationDirectoryLink says.
base::Result<ConfigurationFile> NewNamedConfigurationFile(const std::string& name,
                                                          const std::string& server,
                                                          const std::string& token, bool force,
                                                          base::Env& env = base::Env::Default(),
                                                          std::string* notice = nullptr);

base::Error RemoveNamedConfigurationFile(const std::string& name,
                                         base::Env& env = base::Env::Default());

// The file's contents as written: both keys padded to the longer one.
std::string FormatConfiguration(const std::string& server, const std::string& token);

// Quotes a text in double quotes with backslash escapes.
using base::Quote;

}  // namespace cav::cartavokit
