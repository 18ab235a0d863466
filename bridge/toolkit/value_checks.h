#pragma once
// Whether one value fits one tool parameter: its type, limits, counts and
// choices, and, where layers are known, the layer and fields it names.

#include <string_view>
#include <vector>

#include "toolkit/defaults.h"
#include "toolkit/json_value.h"
#include "toolkit/param.h"
#include "toolkit/validation_issue.h"

namespace kestrow::toolkit {

// Issues in the order found, every path the parameter's id. An empty layer
// map switches off the layer lookup and the field check; `values` is read
// only for the layer a field parameter's `of` parameter has chosen.
std::vector<ValidationIssue> checkValue(const Param& param, const JSONValue& value, const LayerMap& layers,
                                        const ParamValues& values);

// The separator text that joins lists of names inside messages.
LocalizedText listSeparator();

// A number box's literal that names a number no double holds: past the
// range ("1e400", which Num::literal reads as an infinity) or so near 0 that
// it reads as 0 though a digit of it is not ("1e-400"). The box keeps it as
// typed, and the check refuses it quoted by the bound it passes.
bool unheldLiteral(std::string_view text);

}  // namespace kestrow::toolkit
