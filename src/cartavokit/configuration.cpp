/*
 * Finds, reads, writes and deletes the files under the home directory that hold an API server and
 * its access token. The operations that take a name check it, then require the directory to exist
 * before they build a path, so CreateConfigurationDirectory has to come first on a fresh home.
 * Reading passes a size-bounded text to the ini parser; writing creates a new file exclusively or
 * replaces an old one by rename. The NotExist detail steers the code here, while
 * RefusedConfiguration marks input or files that were turned down on purpose.
 */
#include "cartavokit/configuration.h"
#include "cartavokit/entity/entity.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include <climits>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/os.h"
#include "base/file_kind.h"

namespace cav::cartavokit {

using base::Error;
using base::Result;

namespace {

const char kDirName[] = ".cartavo";
const char kSuffix[] = ".cfg";

// Marks a check that failed only because nothing is there.
struct NotExist : base::ErrorDetail {};

Error Errno(const std::string& op, const std::string& path, int err) {
  std::string text = base::OsErrorText(op, path, err);
  if (err == ENOENT) return Error::WithDetail(std::move(text), std::make_shared<NotExist>());
  return Error::New(std::move(text));
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/work.cfg" the part before the slash is empty, which names no directory, so the root is
  // returned.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::string base = BaseName(path);
  if (base.size() > 3 && base.ends_with(kSuffix)) base.resize(base.size() - 4);
  return base;
}

Error WriteAll(int fd, const std::string& data, const std::string& path) {
  if (int err = base::WriteAll(fd, data)) return Errno("write", path, err);
  // Forces the data to disk before the caller closes or renames the file; otherwise a crash after
  // the rename could leave the final name on incomplete contents.
  if (::fsync(fd) != 0) return Errno("sync", path, errno);
  return Error();
}

}  // namespace

// The message names what was checked but never quotes the value, which may be a token.
Error CheckCredentialText(const char* what, const std::string& v) {
  // The length 3 is needed: built from the bare literal, the string would end at the NUL and that
  // character would not be searched for.
  if (v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    return Error::WithDetail(fmt::format("{} must not contain line breaks or NUL characters", what),
                             std::make_shared<RefusedConfiguration>());
  }
  // Any other control character (ESC, DEL, C1) would reach a request header
  // or a terminal as it is.
  for (std::string_view rest = v; !rest.empty();) {
    // Works on decoded characters, not bytes: U+0085 is stored as C2 85 and is refused, while the
    // same byte 85 inside "Å" (C3 85) is harmless. A tab is below 0x20 and is refused too.
    auto [r, n] = base::utf8::Decode(rest);
    if (r < 0x20 || (r >= 0x7f && r <= 0x9f)) {
      return Error::WithDetail(fmt::format("{} holds a control character", what),
                               std::make_shared<RefusedConfiguration>());
    }
    rest.remove_prefix(n);
  }
  return Error();
}

std::string ConfigurationFileName(const std::string& name) {
  std::string n = name.empty() ? "default" : name;
  // Both "work" and "work.cfg" give "work.cfg", and an empty name gives "default.cfg".
  if (!n.ends_with(kSuffix)) n += kSuffix;
  return n;
}

Error CheckConfigurationName(const std::string& name) {
  // An empty name passes, because ConfigurationFileName replaces it with the default one.
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name == "." ||
      name == "..") {
    return base::Errorf("invalid configuration name {}: a name cannot hold path separators or "
                        "be \".\" or \"..\"",
                        Quote(name));
  }
  return Error();
}

Result<std::string> HomeDirectory(base::Env& env) {
  std::string home = env.GetEnvOr("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with found left null when the user simply has no entry, so both are
  // tested.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    // pw_dir points into buf, so the text must be copied out before buf is destroyed.
    return std::string(found->pw_dir);
  }
  return Error::New("cannot determine the home directory: $HOME is not set");
}

// The path is returned even beside an error, since CreateConfigurationDirectory needs it to make
// the directory; it is empty only when the home directory is unknown.
DirectoryCheck GetConfigurationDirectory(base::Env& env) {
  auto home = HomeDirectory(env);
  if (!home.ok()) return {"", home.error()};
  std::string path = *home;
  if (path.empty() || path.back() != '/') path += '/';
  path += kDirName;
  struct stat st {};
  // stat follows links, so a link to a directory passes here; the callers that care about links
  // use lstat themselves.
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, because building the texts below may change errno.
    int err = errno;
    if (err == ENOENT) {
      return {path, Error::WithDetail("configuration directory " + path + " does not exist",
                                      std::make_shared<NotExist>())};
    }
    return {path, Errno("stat", path, err)};
  }
  if (!S_ISDIR(st.st_mode)) return {path, Error::New(path + " is not a directory")};
  return {path, Error()};
}

Error CreateConfigurationDirectory(base::Env& env) {
  auto check = GetConfigurationDirectory(env);
  if (!check.error) return Error();
  // Only absence leads on to mkdir; a plain file of that name, for example, is reported as it is.
  if (check.error.As<NotExist>() == nullptr) return check.error;
  if (::mkdir(check.path.c_str(), 0700) != 0) {
    // Something took the name after the check, or a link with a missing target holds it. Neither
    // proves a usable directory, so the check runs again and its verdict is returned.
    if (errno != EEXIST) return Errno("mkdir", check.path, errno);
    return GetConfigurationDirectory(env).error;
  }
  // The umask may have narrowed the mode, never widened it; set it exactly,
  // on the directory just made and never through a link put in its place.
  int fd = ::open(check.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Errno("open", check.path, errno);
  // errno is captured before close, which could overwrite it.
  int failed = ::fchmod(fd, 0700) != 0 ? errno : 0;
  ::close(fd);
  if (failed != 0) return Errno("chmod", check.path, failed);
  return Error();
}

// The name is checked before the file system is touched. The directory must exist, but the file
// itself need not, so the same path serves creating and deleting.
Result<std::string> GetNamedConfigurationPath(const std::string& name, base::Env& env) {
  CAV_RETURN_IF_ERROR(CheckConfigurationName(name));
  auto check = GetConfigurationDirectory(env);
  if (check.error) return check.error;
  return check.path + "/" + ConfigurationFileName(name);
}

namespace {

Error Refused(const std::string& text) {
  return Error::WithDetail(text, std::make_shared<RefusedConfiguration>());
}

Error CheckReadable(const std::string& path, const struct stat& st) {
  // A directory gets a plain error, without the RefusedConfiguration detail that the other two
  // cases carry.
  if (S_ISDIR(st.st_mode)) return Error::New("read " + path + ": is a directory");
  if (!S_ISREG(st.st_mode)) {
    return Refused(fmt::format("refusing to read {}: it is {}, not a regular file", path, base::FileKind(st.st_mode)));
  }
  if (st.st_size > static_cast<off_t>(kMaxConfigurationFileSize)) {
    return Refused(fmt::format("refusing to read {}: it holds {} bytes, more than a configuration file may (1 MiB)",
                               path, static_cast<long long>(st.st_size)));
  }
  return Error();
}

// The contents of a regular file of at most kMaxConfigurationFileSize bytes.
// The type is checked before the file is opened, and again on what was
// opened: a named pipe or a device never blocks the read or fills memory.
Result<std::string> ReadConfigurationText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Errno("open", path, errno);
  CAV_RETURN_IF_ERROR(CheckReadable(path, st));
  // With O_NONBLOCK, opening a named pipe that has no writer returns at once, so the second check
  // can refuse it; O_NOCTTY keeps a terminal from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Errno("open", path, errno);
  std::string text;
  Error err;
  if (::fstat(fd, &st) != 0) {
    err = Errno("stat", path, errno);
  } else {
    err = CheckReadable(path, st);
  }
  char buf[8192];
  while (!err) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = Errno("read", path, errno);
    } else if (n == 0) {
      break;
    } else if (text.size() + static_cast<size_t>(n) > kMaxConfigurationFileSize) {
      // It grew after the check.
      err = Refused(fmt::format("refusing to read {}: it holds more than a configuration file may (1 MiB)", path));
    } else {
      text.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (err) return err;
  return text;
}

// A configuration directory reached through a link: the folder may be
// anyone's (the system's temporary folder, say), so its mode is never
// changed, and one open to others is refused, naming the target.
Error CheckLinkedDirectory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return Errno("stat", dir, errno);
  // Tests the group and other bits: 0700 leaves 0 and passes, while 0755 leaves 055 and is
  // refused.
  if ((st.st_mode & 077) == 0) return Error();
  std::vector<char> target(PATH_MAX + 1, '\0');
  // When the target cannot be resolved, the message falls back to the link's own path.
  std::string shown = ::realpath(dir.c_str(), target.data()) != nullptr ? std::string(target.data()) : dir;
  return Error::WithDetail(
      fmt::format("configuration directory {} is a link to {}, which is open to others (mode {:04o}); refusing to "
                  "write a token there",
                  dir, shown, st.st_mode & 07777),
      std::make_shared<RefusedConfiguration>());
}

}  // namespace

// Only looks and changes nothing. A real directory passes whatever its mode, since
// NewNamedConfigurationFile narrows that one itself.
Error CheckConfigurationDirectoryLink(base::Env& env) {
  auto check = GetConfigurationDirectory(env);
  if (check.error) return check.error;
  struct stat st {};
  if (::lstat(check.path.c_str(), &st) != 0) return Errno("stat", check.path, errno);
  if (!S_ISLNK(st.st_mode)) return Error();
  return CheckLinkedDirectory(check.path);
}

Result<ConfigurationFile> OpenConfigurationFile(const std::string& path) {
  auto fail = [](const Error& cause) { return cause.Wrap("could not parse config file"); };
  auto text = ReadConfigurationText(path);
  if (!text.ok()) return fail(text.error());
  auto doc = ini::File::Parse(*text);
  if (!doc.ok()) return fail(doc.error());
  ConfigurationFile f;
  f.Name = NameOf(path);
  f.File = std::move(doc).value();
  // Asked of f.File, not of doc, whose contents have just been moved away.
  f.Section = f.File.Default();
  f.Path = path;
  return f;
}

Result<ConfigurationFile> OpenNamedConfigurationFile(const std::string& name, base::Env& env) {
  CAV_ASSIGN_OR_RETURN(std::string path, GetNamedConfigurationPath(name, env));
  return OpenConfigurationFile(path);
}

// The values go in without quoting or escaping, so a line break in one would start a new entry;
// NewConfigurationFile runs CheckCredentialText on both before it calls this.
std::string FormatConfiguration(const std::string& server, const std::string& token) {
  return "apiServer   = " + server + "\naccessToken = " + token + "\n\n";
}

Result<ConfigurationFile> NewConfigurationFile(const std::string& path, const std::string& server,
                                               const std::string& token, bool force) {
  CAV_RETURN_IF_ERROR(CheckCredentialText("the API server", server));
  CAV_RETURN_IF_ERROR(CheckCredentialText("the access token", token));
  struct stat st {};
  // lstat makes a link count as existing even when its target is gone, so it too needs force, and
  // the rename below then replaces the link and leaves its target alone.
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Errno("stat", path, errno).Wrap("cannot stat path");
  if (exists) {
    // Comes before the force test, so force cannot replace a directory.
    if (S_ISDIR(st.st_mode)) return Error::New("cannot write to file: is a directory");
    if (!force) {
      return base::Errorf("path {} exists. use force to overwrite its contents", Quote(path));
    }
  }
  const std::string contents = FormatConfiguration(server, token);
  if (!exists) {
    // O_EXCL makes the open fail if the path has appeared since the lstat, so nothing is
    // overwritten without force. The mode is given at creation, leaving no moment when others
    // could read the token.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Errno("open", path, errno).Wrap("cannot open configuration for writing");
    Error err = WriteAll(fd, contents, path);
    // close may report a write error that was held back, but an earlier error is kept as the
    // cause.
    if (::close(fd) != 0 && !err) err = Errno("close", path, errno);
    if (err) {
      ::unlink(path.c_str());  // no partial file stays behind
      return err;
    }
  } else {
    // Replace through a temporary file in the same directory, so the old
    // file stays intact until the new one is complete.
    std::string tmpl = DirName(path) + "/." + BaseName(path) + ".tmpXXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a writable buffer ending in
    // NUL. For "/h/work.cfg" the template is "/h/.work.cfg.tmpXXXXXX"; sharing the directory keeps
    // the rename within one file system.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // created 0600
    if (fd < 0) return Errno("open", tmpl, errno).Wrap("cannot open configuration for writing");
    std::string tmp(name.data());
    Error err;
    // The umask may have taken bits from the mode mkstemp asked for, so it is set exactly.
    if (::fchmod(fd, 0600) != 0) err = Errno("chmod", tmp, errno);
    if (!err) err = WriteAll(fd, contents, tmp);
    if (::close(fd) != 0 && !err) err = Errno("close", tmp, errno);
    // Runs only once the data is written, synced and closed. The rename is atomic: a reader opens
    // either the old file or the whole new one, and the 0600 mode replaces whatever the old file
    // had.
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) {
      err = Errno("rename", tmp, errno).Wrap("unable to replace old configuration");
    }
    if (err) {
      ::unlink(tmp.c_str());
      return err;
    }
  }
  ConfigurationFile f;
  f.Name = NameOf(path);
  // The result is built from the arguments, not read back from disk. Section is taken after both
  // values are set, because Credentials reads them from there.
  f.File.Default().Set("apiServer", server);
  f.File.Default().Set("accessToken", token);
  f.Section = f.File.Default();
  f.Path = path;
  return f;
}

Result<ConfigurationFile> NewNamedConfigurationFile(const std::string& name,
                                                    const std::string& server,
                                                    const std::string& token, bool force,
                                                    base::Env& env, std::string* notice) {
  CAV_ASSIGN_OR_RETURN(std::string path, GetNamedConfigurationPath(name, env));
  // Others who may enter or change the directory could read or swap the
  // token's file whatever its own mode.
  std::string dir = DirName(path);
  struct stat st {};
  // GetNamedConfigurationPath has already followed any link, so lstat is needed to tell a link
  // from a real directory.
  if (::lstat(dir.c_str(), &st) != 0) return Errno("stat", dir, errno);
  if (S_ISLNK(st.st_mode)) {
    CAV_RETURN_IF_ERROR(CheckLinkedDirectory(dir));
  } else if ((st.st_mode & 077) != 0) {
    // Opened without following a link, so that a link put in its place
    // meanwhile is not what gets restricted.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Errno("open", dir, errno).Wrap("cannot restrict the configuration directory to its owner");
    int failed = ::fchmod(fd, 0700) != 0 ? errno : 0;
    ::close(fd);
    if (failed != 0) {
      return Errno("chmod", dir, failed).Wrap("cannot restrict the configuration directory to its owner");
    }
    // Written only when the mode was really changed; otherwise the caller's string stays
    // untouched. st was filled before the change, so the text shows the old mode, such as 0755.
    if (notice != nullptr) {
      *notice = fmt::format("configuration directory {} was open to others (mode {:04o}); restricted it to 0700",
                            dir, st.st_mode & 07777);
    }
  }
  // The token is written last, once the directory has passed or has been restricted.
  return NewConfigurationFile(path, server, token, force);
}

Error RemoveNamedConfigurationFile(const std::string& name, base::Env& env) {
  CAV_ASSIGN_OR_RETURN(std::string path, GetNamedConfigurationPath(name, env));
  struct stat st {};
  // lstat finds a link whose target is gone, and unlink then removes the link itself, never what
  // it points to.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Error::New("configuration file does not exist");
    return Errno("stat", path, errno).Wrap("unable to delete configuration file");
  }
  if (::unlink(path.c_str()) != 0) {
    return Errno("remove", path, errno).Wrap("unable to delete configuration file");
  }
  return Error();
}

Result<std::pair<std::string, std::string>> ConfigurationFile::Credentials() const {
  std::string token = Section.Value("accessToken");
  std::string server = Section.Value("apiServer");
  // The token is tested first, so it is the one named when both are missing, though the pair
  // returned puts the server first.
  if (token.empty()) return Error::New("missing 'accessToken' from DEFAULT section");
  if (server.empty()) return Error::New("missing 'apiServer' from DEFAULT section");
  return std::make_pair(server, token);
}

}  // namespace cav::cartavokit
