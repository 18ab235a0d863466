#pragma once
// The failures GDAL reports on this thread while one lives: a reader that
// meets a damaged record, a tile it cannot decode or a value SQLite refuses
// to make goes on as if the record, tile or value were empty or the end,
// saying so only to its error handler.

#include <cstddef>

#include <cpl_error.h>

namespace kestrow::data {

class ReadFailures {
 public:
  ReadFailures() { CPLPushErrorHandlerEx(&ReadFailures::handle, this); }
  ~ReadFailures() { CPLPopErrorHandler(); }
  ReadFailures(const ReadFailures&) = delete;
  ReadFailures& operator=(const ReadFailures&) = delete;
  std::size_t count() const { return count_; }

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char*) {
    auto* self = static_cast<ReadFailures*>(CPLGetErrorHandlerUserData());
    if (self && level >= CE_Failure) ++self->count_;
  }
  std::size_t count_ = 0;
};

}  // namespace kestrow::data
