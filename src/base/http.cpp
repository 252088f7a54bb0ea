/*
 * Holds the HTTP helpers that need no connection: header lookup and editing, recognition of
 * credentials, the certificate locations taken from the environment, and the status text of a
 * reply. Header names are compared with EqualFold throughout, since HTTP ignores their case. The
 * credential tests serve two ends: one set of names decides what is masked, another what is
 * dropped from a header list.
 */
#include "base/http.h"

#include <curl/curl.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <fmt/format.h>

#include "base/file_kind.h"
#include "base/os.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace cav::base::http {

// With repeated headers the first one added wins; the others are reached only through the items.
std::optional<std::string> Headers::Get(std::string_view name) const {
  for (const auto& h : items_) {
    if (EqualFold(h.name, name)) return h.value;
  }
  return std::nullopt;
}

void Headers::Set(std::string name, std::string value) {
  // Removes every header of that name, so one value remains however many Add had put in. The new
  // one goes to the end of the list.
  Remove(name);
  items_.push_back({std::move(name), std::move(value)});
}

void Headers::Add(std::string name, std::string value) {
  items_.push_back({std::move(name), std::move(value)});
}

void Headers::Remove(std::string_view name) {
  std::erase_if(items_, [&](const Header& h) { return EqualFold(h.name, name); });
}

bool IsSecretHeader(std::string_view name) {
  static constexpr std::string_view kNames[] = {"Authorization", "X-Access-Token", "Proxy-Authorization",
                                                "X-Amz-Security-Token"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](std::string_view n) { return EqualFold(n, name); });
}

// Differs from IsSecretHeader: cookies and the whole X-Amz- family count here, while
// Proxy-Authorization does not, as it is meant for the proxy and not the origin. A new credential
// header may belong in both lists.
bool IsOriginCredential(std::string_view name) {
  static constexpr std::string_view kNames[] = {"Authorization", "X-Access-Token", "Cookie", "Cookie2"};
  if (name.size() >= 6 && EqualFold(name.substr(0, 6), "X-Amz-")) return true;
  return std::any_of(std::begin(kNames), std::end(kNames), [&](std::string_view n) { return EqualFold(n, name); });
}

void DropOriginCredentials(Headers& headers) {
  std::erase_if(headers.items(), [](const Header& h) { return IsOriginCredential(h.name); });
}

namespace {

// Why path cannot serve as what a variable names: empty when it can be read
// as one (a regular file for a bundle, a folder for a certificate folder).
std::string Unreadable(const std::string& path, bool folder) {
  if (folder) {
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return ErrnoText(errno);
    ::closedir(d);
    return "";
  }
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; such a file is then
  // refused by the type check below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoText(errno);
  struct stat st {};
  std::string why;
  // Asks about the open descriptor rather than the path, so the answer concerns the very file that
  // was opened.
  if (::fstat(fd, &st) != 0) {
    why = ErrnoText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = fmt::format("it is {}, not a regular file", FileKind(st.st_mode));
  }
  ::close(fd);
  return why;
}

Error TrustFailure(std::string_view variable, const std::string& path, const std::string& why) {
  auto d = std::make_shared<TransportError>();
  // The detail carries curl's own code for a bad certificate file, so a caller that looks at
  // curlCode sees this failure as it would see one from curl.
  d->curlCode = CURLE_SSL_CACERT_BADFILE;
  return Error::WithDetail(fmt::format("{} names {}, which cannot be read: {}", variable,
                                       Quote(path), why),
                           std::move(d));
}

}  // namespace

Result<Trust> TrustedCertificates(Env& env) {
  Trust trust;
  trust.bundle = env.GetEnvOr("SSL_CERT_FILE");
  // An unset variable and an empty one are alike here: the bundle stays empty and is not checked.
  if (!trust.bundle.empty()) {
    if (std::string why = Unreadable(trust.bundle, false); !why.empty()) {
      return TrustFailure("SSL_CERT_FILE", trust.bundle, why);
    }
  }
  const std::string folders = env.GetEnvOr("SSL_CERT_DIR");
  // Empty entries (a doubled or trailing ":") name nothing, as OpenSSL
  // reads the list.
  for (size_t start = 0; start <= folders.size();) {
    size_t colon = folders.find(':', start);
    // The last entry has no colon after it, so it ends with the string; start then becomes size +
    // 1 and the loop stops.
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(start, colon - start);
    if (!folder.empty()) {
      // One unreadable folder fails the whole call, even if the others can be read.
      if (std::string why = Unreadable(folder, true); !why.empty()) return TrustFailure("SSL_CERT_DIR", folder, why);
      // Rebuilds the list without its empty entries: "/a::/b:" becomes "/a:/b".
      if (!trust.folders.empty()) trust.folders += ':';
      trust.folders += folder;
    }
    start = colon + 1;
  }
  return trust;
}

std::string MaskHeader(std::string_view name, std::string_view value) {
  return std::string(IsSecretHeader(name) ? kMask : value);
}

bool IsSecretQueryKey(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"access_token",     "client_secret",        "X-Amz-Signature",
                                               "X-Amz-Credential", "X-Amz-Security-Token", "Signature",
                                               "AWSAccessKeyId"};
  return std::any_of(std::begin(kKeys), std::end(kKeys), [&](std::string_view k) { return EqualFold(k, key); });
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // An unlisted status gives an empty view, which StatusText takes as having no phrase to add.
    default: return {};
  }
}

std::string StatusText(const Response& response) {
  std::string_view line = response.statusLine;
  if (line.starts_with("HTTP/")) {
    auto sp = line.find(' ');
    // Cuts off the protocol version: "HTTP/1.1 404 Missing" leaves "404 Missing". A line without a
    // space leaves nothing, and the phrase table is used instead.
    line = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::string code = std::to_string(response.status);
  // The server's own wording is kept only if it starts with the same status and has text after it.
  // "HTTP/2 404 " is trimmed to "404", fails this test and becomes "404 Not Found"; a status of
  // 599 without wording becomes just "599".
  if (line.size() > code.size() && line.starts_with(code + " ")) return std::string(line);
  std::string_view reason = ReasonPhrase(response.status);
  return reason.empty() ? code : code + " " + std::string(reason);
}

std::string CapReplyText(std::string text) { return Shown(text); }

}  // namespace cav::base::http
