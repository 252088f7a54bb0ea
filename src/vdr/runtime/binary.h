// The binary form of data-store records: their compact JSON text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "vdr/runtime/codec.h"
#include "vdr/runtime/json.h"

namespace cav::vdr::runtime {

// The record's JSON text with '<', '>' and '&' escaped and no line end; an
// absent record gives no bytes and no error.
template <class R>
base::Result<std::string> MarshalBinary(const R* record) {
  if (record == nullptr) return std::string();
  return EncodeRecord(schema::Ref(*record), true);
}

// Reads data (NUL bytes at either end dropped) into a fresh record that then
// replaces the target as a whole; on failure the target is left as it was.
template <class R>
base::Error UnmarshalBinary(R& target, std::string_view data) {
  while (!data.empty() && data.front() == '\0') data.remove_prefix(1);
  while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  auto node = json::Parse(data);
  if (!node.ok()) return node.error();
  R fresh;
  CAV_RETURN_IF_ERROR(DecodeNode(schema::MutRef(fresh), *node));
  target = std::move(fresh);
  return {};
}

}  // namespace cav::vdr::runtime
