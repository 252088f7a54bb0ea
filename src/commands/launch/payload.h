// Launch inputs: "name:value" options and the form's defaults turned into
// the input values of a launch request (lists split as CSV records, bare ids
// given their platform prefix, a biosample's library prep looked up, the
// columns of input tables evened out).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cartavokit/instance.h"
#include "commands/launch/form.h"

namespace cav::commands::launch {

// One input value: a text, a list of texts, or the two columns of a
// resource matcher.
using TwoLists = std::array<std::vector<std::string>, 2>;
using InputValue = std::variant<std::string, std::vector<std::string>, TwoLists>;

// The inputs by control id.
using RunOpts = std::map<std::string, InputValue>;

// The user's options by name (a repeated name keeps its last value).
using AppOptions = std::map<std::string, std::string>;

// Turns "biosamples/<id>" into "biosamples/<id>/librarypreps/<prep id>".
using LibraryPrepFinder = std::function<base::Result<std::string>(const std::string& reference)>;

// The finder that asks the platform: the biosample, then its libraries.
LibraryPrepFinder PlatformLibraryPreps(const cartavokit::Instance& instance);

// A value in its natural text form: a text as it is, a list as its elements
// separated by blanks inside square brackets.
std::string ValueText(const InputValue& value);

// The inputs of one launch: defaults (when useDefaults), then the user's
// values, then table columns padded to one length. The first failing user
// value fails the build.
base::Result<RunOpts> BuildPayload(const Form& form, const AppOptions& options, bool useDefaults,
                                   const LibraryPrepFinder& libraryPreps);

// The converted value of one user value for its control.
base::Result<InputValue> SetControlOption(const std::string& value, const Control& control,
                                          const LibraryPrepFinder& libraryPreps);
// The fields of the first CSV record of the text.
base::Result<std::vector<std::string>> SplitArray(const std::string& text);
// The two ";"-separated parts, each split as a CSV record (an empty part an
// empty list).
base::Result<TwoLists> SplitMultiArray(const std::string& text);
// The control's prefix in front of a value without "/", then the library
// prep lookup for a bare biosample reference.
base::Result<std::string> ProcessInput(const std::string& value, const Control& control,
                                       const LibraryPrepFinder& libraryPreps);

}  // namespace cav::commands::launch
