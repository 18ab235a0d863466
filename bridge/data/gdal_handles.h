#pragma once
// One owner per kind of GDAL handle, so that every path out of a function
// closes what it opened.

#include <memory>
#include <type_traits>

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace kestrow::data {

namespace detail {
template <auto Release>
struct HandleRelease {
  template <typename T>
  void operator()(T* p) const noexcept {
    Release(p);
  }
};
}  // namespace detail

// The handle types are pointers to opaque structs; the owners hold the struct.
using DatasetHandle = std::unique_ptr<std::remove_pointer_t<GDALDatasetH>, detail::HandleRelease<GDALClose>>;
using SpatialReferenceHandle =
    std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, detail::HandleRelease<OSRDestroySpatialReference>>;
using TransformationHandle = std::unique_ptr<std::remove_pointer_t<OGRCoordinateTransformationH>,
                                             detail::HandleRelease<OCTDestroyCoordinateTransformation>>;
using FeatureHandle = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, detail::HandleRelease<OGR_F_Destroy>>;
using GeometryHandle = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, detail::HandleRelease<OGR_G_DestroyGeometry>>;

// Text GDAL allocated with CPLMalloc and hands to the caller (WKT and the like).
using GDALText = std::unique_ptr<char, detail::HandleRelease<VSIFree>>;

struct VSIFileCloser { void operator()(VSILFILE* f) const noexcept { if (f) VSIFCloseL(f); } };
using VSIFileHandle = std::unique_ptr<VSILFILE, VSIFileCloser>;

}  // namespace kestrow::data
