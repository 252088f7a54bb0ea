// Percent-encoding of URL parts (RFC 3986), the one encoder and decoder of the
// program. Every function is pure and may be called from any thread.
//
// The unreserved bytes A-Z a-z 0-9 - . _ ~ are always written as they are;
// every other byte not kept by the chosen set becomes "%XX" in upper-case hex.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace cav::base {

// The bytes written as they are besides the unreserved ones.
enum class PercentKeep {
  kUnreserved,   // nothing else: one path segment, a query key or value
  kSlash,        // "/": a path whose segments hold any bytes (object keys)
  kPathChars,    // "/" and ! $ & ' ( ) * + , ; = : @, which a path may hold
  kEscapedPath,  // those and "%": a path whose escapes are already written
};

// Encodes s, writing a blank as "%20" (paths, and queries that must not use "+").
std::string PercentEncodeBlank20(std::string_view s, PercentKeep keep = PercentKeep::kUnreserved);

// Encodes a query key or value in the form encoding: a blank is "+", every
// byte but the unreserved ones is "%XX".
std::string PercentEncodeBlankPlus(std::string_view s);

// How a "+" reads when decoding.
enum class PlusIs {
  kPlus,   // in a path
  kBlank,  // in a query or a form
};

// Decodes "%XX" escapes (either case of hex). A "%" not followed by two hex
// digits is an error that quotes the escape.
Result<std::string> PercentDecode(std::string_view s, PlusIs plus);

}  // namespace cav::base
