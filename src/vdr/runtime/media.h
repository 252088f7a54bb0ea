// The body writers and the text reader that a transport offers beside JSON.
//
// Every body is a record: each writer renders the record's JSON form (keys in
// table order, numbers of free-form values digit for digit) in its media
// type. Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "vdr/runtime/codec.h"

namespace cav::vdr::runtime {

// Block-style YAML of the record's JSON form; texts are double-quoted, so
// each reads back as the text it was, never as a number or a flag.
base::Result<std::string> WriteYAML(ConstRecordRef record);

// The record as one element named after its record type: a member is a child
// element named by its key, a list repeats the element per item, an object
// nests, null is left out. A key that is no XML name is written as
// <Entry Key="key">.
base::Result<std::string> WriteXML(ConstRecordRef record);

// A header record of the record's keys and one record of its values (texts
// as they are, numbers as written, nested values as compact JSON), each
// ended by a line feed; fields are quoted as CSV requires.
base::Result<std::string> WriteCSV(ConstRecordRef record);

// Reads a text reply into a record: a JSON body is decoded as JSON; other
// text goes to the record's text field keyed "message", when it has one (so
// an error reply keeps what the service said); an empty body leaves the
// record as it is. Any other text fails.
base::Error ReadText(std::string_view body, RecordRef record);

}  // namespace cav::vdr::runtime
