#pragma once
// How a layer's fields are named where little room is left: the tool panel's
// boxes, the layer table, the inspector, the style editor, the chart page.
// The codes are made once over every field of the layer, in its order, so
// that a list showing only some of them (a step's candidates, the fields a
// renderer accepts, a chart's axes) shows each field as the layer table
// does, and two fields whose first 20 characters agree are told apart alike
// wherever either appears.

#include <map>
#include <string>
#include <vector>

namespace kestrow::data {

class VectorData;

// Every field name of the layer to its code: itself when it has at most 20
// characters, else its display name among all the layer's field names.
std::map<std::string, std::string> fieldCodes(const VectorData& data);
// The same over a layer's field names given in its order, where only they are known.
std::map<std::string, std::string> fieldCodes(const std::vector<std::string>& layerFields);

// The same over the fields of a layer that took some of them from other
// layers: a field a source holds keeps the source's code (the first
// source's), unless a field of the layer is itself named so; the others are
// coded beside those codes, never under one, so a field copied or derived
// from a grid reads alike in every layer of the run.
std::map<std::string, std::string> fieldCodes(const std::vector<std::string>& layerFields,
                                              const std::vector<std::map<std::string, std::string>>& sources);

// The code of `name` in `codes`; the name itself where it has none.
const std::string& fieldCode(const std::map<std::string, std::string>& codes, const std::string& name);

}  // namespace kestrow::data
