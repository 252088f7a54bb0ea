// The program's one URL type and parser, the query encoding the platform's
// listings use, and the one masking of credentials in an address.
//
// A plain parser rather than libcurl's URL functions: addresses are read by
// runs that never send a request (configuration commands, completion), and
// those must not load libcurl (see curl_loader.cpp).
//
// Threads: values and pure functions; safe from any number of threads.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cav::base {

// Query keys in ascending order, each with its values in the order given.
using Query = std::map<std::string, std::vector<std::string>>;

// Reads a query string; "+" is a blank, percent escapes are decoded. A
// malformed escape is an error.
Result<Query> ParseQuery(std::string_view raw);
// Reads a query for showing it: "&" and ";" both separate parameters, and a
// key or value with a malformed escape is kept as written.
Query ReadQueryForDisplay(std::string_view raw);
// The standard encoding: keys in ascending order, keys and values
// percent-encoded, a blank as "+".
std::string EncodeQuery(const Query& q);

// scheme://[user@]host[:port]/path?query#fragment. The path is kept in its
// escaped form so that an escaped "/" inside one segment stays distinct from
// a separator.
struct Url {
  std::string scheme;    // lower case
  std::string userinfo;  // as written, without "@"
  std::string host;      // lower case, without port
  std::string port;      // a number from 1 to 65535, or empty
  std::string path;      // escaped path
  std::string rawQuery;  // without "?"
  std::string fragment;  // escaped, without "#"

  // Parses an absolute URL ("https://api.example.com") or a bare path. A
  // port that is not a number from 1 to 65535 is refused.
  static Result<Url> Parse(std::string_view text);

  std::string String() const;
  // host[:port]
  std::string Authority() const;
  // The port, or the scheme's default (80, 443) when none is written.
  std::string EffectivePort() const;
  // True when both name one server: same scheme, host and port.
  bool SameOrigin(const Url& other) const;

  Result<Query> query() const { return ParseQuery(rawQuery); }
  void SetQuery(const Query& q) { rawQuery = EncodeQuery(q); }

  // The address ref leads to from this one (a redirect's Location): an
  // absolute URL or "//host..." replaces it (the scheme kept for the
  // latter); a path replaces the path ("/...") or its last segment, and
  // brings its own query; a bare "?query" replaces the query. The fragment
  // is ref's. The result is read by Parse, with its checks.
  Result<Url> Resolve(std::string_view ref) const;
};

// The address for a trace: without user name and password, and with the
// value of every credential parameter of its query (http::IsSecretQueryKey)
// replaced by http::kMask; everything else, order and separators included,
// stays as written. A query with a key that cannot be decoded is left out:
// it could hide a credential.
std::string MaskUrlSecrets(std::string_view url);
// The address without the user name and password of its authority
// ("http://user:pw@host/x" gives "http://host/x"); everything else as written.
std::string WithoutUserInfo(std::string_view url);
// An address as written, which need not parse as a URL, without what stands
// between its first "//" and the last "@" before the next "/" after it: the
// user name and password it may hold, whatever else in it fails to read
// ("http://alice:pw@" gives "http://", "//alice:p#w@host/x" gives
// "//host/x"). For showing a text that a URL parse refused.
std::string WithoutUserInfoAsWritten(std::string_view address);
// The address without its user name and password, query string and
// fragment, for error texts and logs.
std::string StripQuery(std::string_view url);
// A URL for display: StripQuery's address (the query and fragment may hold a
// signature or token), then shown as outside text (base::Shown).
std::string ShownUrl(std::string_view url);
// The values of the credential keys of q replaced by http::kMask.
void MaskQuerySecrets(Query& q);

}  // namespace cav::base
