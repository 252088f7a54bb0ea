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

// A URI reference as RFC 3986 reads it: [scheme ":"] ["//" authority] path
// ["?" query] ["#" fragment], the authority being [userinfo "@"] host
// [":" port]. The path is kept in its escaped form so that an escaped "/"
// inside one segment stays distinct from a separator.
//
// Every address the program takes, from the user or from a reply, is read
// by Parse; every reference from a reply (a redirect's Location, a link in
// the platform's records) is resolved by Resolve against the address it
// came from, and what may then be fetched is decided by WhyUnfetchable.
struct Url {
  std::string scheme;    // lower case; empty in a relative reference
  std::string userinfo;  // as written, without "@"
  // Lower case, without port: a registered name (letters, digits and
  // - . _ ~ ! $ & ' ( ) * + , ; =), which an IPv4 address is too, or an
  // IPv6 address in brackets. Never a ":" outside brackets, a "%" or a byte
  // above 0x7F.
  std::string host;
  std::string port;      // digits making a number from 1 to 65535, or empty
  std::string path;      // escaped path
  std::string rawQuery;  // without "?"
  std::string fragment;  // escaped, without "#"
  // Whether "//" and an authority were written, which may be empty ("///p",
  // "file:///p"). A host, port or user information set makes one too.
  bool hasAuthority = false;

  // Parses a URI reference: an absolute URL ("https://api.example.com"), a
  // network-path reference ("//host/p"), an address of any other scheme
  // ("mailto:a@b", "urn:x") or a relative path ("/p", "p", "?q"). A scheme
  // is what stands before the first ":" when no "/", "?" or "#" comes
  // earlier; text there that is no scheme ("1a:b", "a b:c") is refused, as
  // are control characters, a bad host, a port that is not a number from 1
  // to 65535 and malformed escapes. String() of the result parses back to
  // the same value.
  static Result<Url> Parse(std::string_view text);

  std::string String() const;
  // host[:port]
  std::string Authority() const;
  // The port, or the scheme's default (80, 443) when none is written.
  std::string EffectivePort() const;
  // True when both name one server: same scheme, host and port.
  bool SameOrigin(const Url& other) const;
  bool HasAuthority() const { return hasAuthority || !host.empty() || !port.empty() || !userinfo.empty(); }

  Result<Query> query() const { return ParseQuery(rawQuery); }
  void SetQuery(const Query& q) { rawQuery = EncodeQuery(q); }

  // The address that ref leads to from this one, as RFC 3986 section 5
  // resolves a reference against its base: an address with a scheme stands
  // for itself, "//host..." keeps this scheme, "/p" keeps the authority, a
  // relative path is merged with this path, "?q" replaces only the query,
  // "" and "#f" keep the address; dot segments are removed, and the
  // fragment is ref's. This address must have a scheme. ref is read by
  // Parse, with its checks; a result that no text could stand for (no
  // authority, and a path that begins with "//") is refused.
  Result<Url> Resolve(std::string_view ref) const;

  bool operator==(const Url&) const = default;
};

// Why an address may not be fetched. The program sends requests only to http
// and https addresses with a host and without user information: anything
// else is refused before a request, never handed to the transport.
enum class Unfetchable {
  kNone,         // it may be fetched
  kNoScheme,     // a relative reference, not resolved
  kOtherScheme,  // neither http nor https
  kNoHost,       // no host, or an empty one ("http:/p", "http:///p")
  kUserInfo,     // a user name or password
};
Unfetchable WhyUnfetchable(const Url& u);

// Success when u may be fetched; otherwise an error naming what the address
// is and the address as written (shown as ShownUrl shows it), saying why.
Error CheckFetchable(const Url& u, std::string_view what, std::string_view written);

// A link from a reply, resolved against base (the address the reply came
// from; for the platform's records, its API server) when the result may be
// fetched, without its fragment; a user name and password that base holds
// (a configured server's) are the user's, and only a reference's own are
// refused. Otherwise an error naming what the link is
// (what: "history link" gives 'the history link "mailto:a@b" is not an http
// or https address') and the link as written, shown as ShownUrl shows it.
Result<Url> ResolveLink(const Url& base, std::string_view what, std::string_view ref);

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
