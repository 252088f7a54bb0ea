// The data-store service's date-time texts.
//
// Values are held as schema::Date (an instant with the zone offset it
// was read with). Reading accepts the forms the service is known to write;
// writing always gives milliseconds and keeps the value's own offset.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "schema/date.h"

namespace cav::vdr::runtime {

using DateTime = schema::Date;

// Reads a date-time text. Accepted: RFC 3339 (any fraction of a second or
// none, "Z" or a signed "+HH:MM" offset); the same with exactly three or six
// fraction digits and a "+HHMM" offset; and, read as UTC, a date and time to
// the second without offset, to the minute with "Z" or without offset, or to
// the second with a blank in place of "T". The empty text is 1970-01-01 UTC.
base::Result<DateTime> ParseDateTime(std::string_view text);

// "2024-05-01T10:00:00.000+02:00": milliseconds (truncated) and the value's
// own offset, "Z" when it is zero.
std::string FormatDateTime(const DateTime& value);

// True when the text is a strict RFC 3339 date-time with a four-digit year:
// the registry's "date-time" format.
bool IsDateTimeText(std::string_view text);

}  // namespace cav::vdr::runtime
