#include "data/held_field.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "data/data_error.h"
#include "data/exported_number.h"
#include "data/source_identity.h"

namespace kestrow::data {

namespace {

bool isInteger(OGRFieldType t) { return t == OFTInteger || t == OFTInteger64; }

SourceChangedError changed(const Layer& layer) {
  return SourceChangedError(SourceIdentity::changedText(layer.source(), layer.name()), layer.name(), layer.source());
}

}  // namespace

HeldField HeldField::of(const VectorData* data, std::size_t index, OGRFieldDefnH sourceField) {
  const OGRFieldType sourceType = OGR_Fld_GetType(sourceField);
  HeldField held{sourceType, OGR_Fld_GetSubType(sourceField), From::source};
  if (!data || index >= data->fields().size()) return held;
  const Field& f = data->fields()[index];
  const auto& numbers = data->numeric()[index];
  if (f.kind == Field::Kind::string && sourceType != OFTString) return HeldField{OFTString, OFSTNone, From::text};
  if (f.kind == Field::Kind::real && numbers && sourceType != OFTReal) return HeldField{OFTReal, OFSTNone, From::numbers};
  if (f.kind == Field::Kind::integer && numbers && !isInteger(sourceType)) {
    bool narrow = true;
    for (double v : *numbers) {
      narrow = narrow && (std::isnan(v) || (v >= std::numeric_limits<std::int32_t>::min() &&
                                            v <= std::numeric_limits<std::int32_t>::max()));
    }
    return HeldField{narrow ? OFTInteger : OFTInteger64, f.isBoolean ? OFSTBoolean : OFSTNone, From::numbers};
  }
  return held;
}

void HeldField::set(OGRFeatureH out, int at, const VectorData& data, std::size_t row, std::size_t index) const {
  if (from == From::text) {
    OGR_F_SetFieldString(out, at, data.attributes().at(row).at(index).c_str());
    return;
  }
  const double v = data.numeric().at(index)->at(row);
  if (std::isnan(v)) {
    OGR_F_SetFieldNull(out, at);
  } else if (isInteger(type)) {
    OGR_F_SetFieldInteger64(out, at, static_cast<GIntBig>(v));
  } else {
    OGR_F_SetFieldDouble(out, at, v);
  }
}

std::string HeldField::text(const VectorData& data, std::size_t row, std::size_t index) const {
  if (from == From::text) return data.attributes().at(row).at(index);
  const double v = data.numeric().at(index)->at(row);
  if (std::isnan(v)) return {};
  if (isInteger(type)) return std::to_string(static_cast<std::int64_t>(v));
  return exportedNumber(v);
}

void HeldField::requireSameFields(const Layer& layer, OGRLayerH source) {
  const auto data = layer.vector();
  if (!data) return;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(source);
  const int count = OGR_FD_GetFieldCount(defn);
  if (static_cast<std::size_t>(count) != data->fields().size()) throw changed(layer);
  for (int i = 0; i < count; ++i) {
    if (data->fields()[static_cast<std::size_t>(i)].name != OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i))) {
      throw changed(layer);
    }
  }
}

void HeldField::requireSameCount(const Layer& layer, std::size_t rows) {
  const auto data = layer.vector();
  if (data && rows != data->features().size()) throw changed(layer);
}

}  // namespace kestrow::data
