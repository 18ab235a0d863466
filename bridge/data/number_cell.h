#pragma once
// Whether a table's cell stands for a number to someone reading the table.

#include <cpl_string.h>

#include <string_view>

namespace kestrow::data {

// Whether GDAL reads the text as a number: what decides, as GDAL decides
// it, whether a first row is a header.
inline bool gdalReadsANumber(const char* text) {
  const CPLValueType t = CPLGetValueType(text);
  return t == CPL_VALUE_INTEGER || t == CPL_VALUE_REAL;
}

// GDAL reads a lone sign or point as a number; as a placeholder for a
// missing value it is text to anyone reading the table, so a cell is a
// number only where GDAL reads one and it holds a digit. Every count of a
// text column's number cells (the add's dialog, the tool forms' notes)
// takes this one rule, so that they name the same cells.
inline bool cellHoldsANumber(const char* cell) {
  return gdalReadsANumber(cell) && std::string_view(cell).find_first_of("0123456789") != std::string_view::npos;
}

}  // namespace kestrow::data
