// JSON forms of data-store records, walking the records' schema tables.
//
// Texts are JSON strings, integers JSON numbers (read only from integer
// texts in range), date-times in the service's form (see datetime.h), and
// free-form values are held as their compact JSON text, so their numbers
// keep every digit. Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "schema/schema.h"
#include "vdr/runtime/json.h"

namespace cav::vdr::runtime {

using schema::ConstRecordRef;
using schema::RecordRef;

// Fills the record from a JSON value: keys matched exactly, else ignoring
// letter case; unknown keys skipped; null leaves a field unset. A value of
// the wrong kind, an integer out of range or a date-time in no accepted form
// fails, naming the field by its key path ("lifeCycle.timeToBeDeleted").
base::Error DecodeNode(RecordRef record, const json::Node& node);

// Parses and decodes a reply body; an empty (blank) body leaves the record
// as it is and is no failure.
base::Error DecodeBody(RecordRef record, std::string_view body);

// The record's compact JSON text: keys in table order, fields marked to be
// left out when empty are left out, absent values written as null.
// htmlSafe writes '<', '>' and '&' as escapes everywhere, free-form values
// included. Fails only on a free-form value set to text that is not JSON.
base::Result<std::string> EncodeRecord(ConstRecordRef record, bool htmlSafe);

// The record as "&{Name:value Other:value}" for error texts. Fields that hold
// credentials, keys, signatures or pre-signed addresses print as the mask
// word whenever they are set.
std::string RecordText(ConstRecordRef record);

// True for the JSON keys whose values are secrets.
bool IsSecretKey(std::string_view key);

}  // namespace cav::vdr::runtime
