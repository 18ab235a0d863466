// Runs the once-only GDAL set-up in a process of its own and prints what it set,
// one "name=value" line each, so that every case starts from a fresh process.
//
//   datakit_gdal_env_probe [--checkout DIR] [--twice] [--open PATH]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include "data/gdal_env.h"

namespace fs = std::filesystem;
using kestrow::data::GDALEnv;

int main(int argc, char** argv) {
  std::optional<fs::path> checkout;
  std::optional<std::string> open;
  bool twice = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--checkout") == 0 && i + 1 < argc) {
      checkout = argv[++i];
    } else if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc) {
      open = argv[++i];
    } else if (std::strcmp(argv[i], "--twice") == 0) {
      twice = true;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // The outcome must come from the set-up, not from the caller's environment.
  ::unsetenv("GDAL_DATA");
  ::unsetenv("OGR_ORGANIZE_POLYGONS");

  kestrow::data::detail::setUpGDAL(checkout);
  if (twice) {
    CPLSetConfigOption("OGR_ORGANIZE_POLYGONS", "DEFAULT");
    CPLSetConfigOption("GDAL_DATA", "/second-call-changed-nothing");
    kestrow::data::detail::setUpGDAL(checkout);
  }

  auto dir = kestrow::data::detail::projDataDirectory(GDALEnv::resourceFolder(), checkout);
  std::printf("projDataDirectory=%s\n", dir ? dir->c_str() : "");
  std::string paths;
  if (char** list = OSRGetPROJSearchPaths()) {
    for (char** p = list; *p; ++p) paths += std::string(paths.empty() ? "" : ";") + *p;
    CSLDestroy(list);
  }
  std::printf("searchPaths=%s\n", paths.c_str());
  std::printf("GDAL_DATA=%s\n", CPLGetConfigOption("GDAL_DATA", "<unset>"));
  std::printf("OGR_ORGANIZE_POLYGONS=%s\n", CPLGetConfigOption("OGR_ORGANIZE_POLYGONS", "<unset>"));
  std::printf("drivers=%d\n", GDALGetDriverCount());

  if (open) {
    auto ds = GDALEnv::open(*open, GDAL_OF_RASTER | GDAL_OF_VECTOR);
    std::printf("opened=%s\n", ds ? "yes" : "no");
    if (ds && GDALGetRasterCount(ds.get()) > 0) {
      std::vector<double> cells(4);
      CPLErr err = GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Read, 0, 0, 2, 2, cells.data(), 2, 2,
                                GDT_Float64, 0, 0);
      std::printf("read=%s\n", err == CE_None ? "yes" : "no");
    }
  }
  return 0;
}
