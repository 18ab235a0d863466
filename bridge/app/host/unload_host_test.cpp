// A host that loads the library, works with it and unloads it, again and
// again (as each host case does, or a host that closes its last window and
// opens a new one): each unload gives back what the library kept since its
// first request (its session, text catalogue, settings and tool catalogue), so
// the process's memory stays what one load needs. Another copy loaded beside
// them keeps GDAL as it had it.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/host/testing_run_host.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count of the bytes allocated and not freed (its
// header is not installed with GCC here).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kestrow::host_testing {

void writeHostTools(const fs::path&) {}

namespace {

// The bytes the process's allocator hands out and has not had back: the
// heap's own count, which neither the machine's load nor its other processes
// change. Under AddressSanitizer freed blocks wait in its quarantine, so the
// sanitizer's own count is read; glibc's mallinfo2 covers only the main
// thread's arena, while the library is called on threads of their own, so the
// totals over every arena are read from malloc_info.
std::int64_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return -1;
  malloc_info(0, out);
  std::fclose(out);
  const std::string xml(text, size);
  std::free(text);
  // The totals after the last arena: the system memory of every arena less
  // its free chunks (the top chunk among them), plus the blocks mapped alone.
  auto total = [&xml](const std::string& prefix) -> std::int64_t {
    const std::size_t at = xml.rfind(prefix);
    if (at == std::string::npos) return -1;
    const std::size_t sizeAt = xml.find("size=\"", at);
    return sizeAt == std::string::npos ? -1 : std::strtoll(xml.c_str() + sizeAt + 6, nullptr, 10);
  };
  const std::int64_t system = total("<system type=\"current\"");
  const std::int64_t fast = total("<total type=\"fast\"");
  const std::int64_t rest = total("<total type=\"rest\"");
  const std::int64_t mapped = total("<total type=\"mmap\"");
  if (system < 0 || fast < 0 || rest < 0 || mapped < 0) return -1;
  return system - fast - rest + mapped;
#endif
}

// A host's first requests: the session and its windows, the settings (a
// language choice is saved), the tool catalogue, and a GeoPackage read
// through GDAL and SQLite onto the map. Answers the requests that failed.
std::vector<std::string> workWith(const BridgeExports& library) {
  std::vector<std::string> failed;
  for (const Reply& request : {Reply{{"op", "state"}}, Reply{{"op", "set_language"}, {"lang", "zh-Hans"}},
                               Reply{{"op", "tools"}},
                               Reply{{"op", "add_data"},
                                     {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/columbus.gpkg"}}},
                               Reply{{"op", "set_language"}, {"lang", "en"}}}) {
    const Reply reply = parsedReply(library.text(request.dump().c_str()));
    if (reply.value("ok", false) != true) failed.push_back(request.dump() + " -> " + reply.dump().substr(0, 300));
  }
  return failed;
}

// One load, its work and its unload; answers the requests that failed.
std::vector<std::string> loadWorkUnload() {
  BridgeExports library = BridgeExports::loadCopy(testFolder("copy"));
  std::vector<std::string> failed = workWith(library);
  library.unload();
  return failed;
}

TEST(KestrowUnloadHostTest, LoadingAndUnloadingAgainAndAgainHoldsNoMoreThanOneLoad) {
  // The copy of the case, loaded beside the others for all of it.
  const Reply first = send({{"op", "state"}});
  // What stays for the process once any copy has worked (GDAL's drivers, ICU's
  // data, the loader's own tables) is in place after the first two rounds.
  std::vector<std::string> failed;
  const auto round = [&failed] {
    for (std::string& f : loadWorkUnload()) failed.push_back(std::move(f));
  };
  round();
  round();
  const std::int64_t before = heapInUse();
  constexpr int kRounds = 8;
  for (int n = 0; n < kRounds; ++n) round();
  const std::int64_t growth = heapInUse() - before;
  // One round kept over 900 kB when the library freed nothing at its unload
  // (7.4 MB over the eight); what still grows is small bookkeeping of GDAL
  // and the loader (some 45 kB over the eight).
  EXPECT_LT(growth, std::int64_t{256} << 10) << "grew by " << growth << " bytes over " << kRounds << " rounds";
  EXPECT_GT(before, 0) << "the heap's count could not be read";
  // Each round did the work it was meant to.
  EXPECT_EQ(failed, std::vector<std::string>{});

  // GDAL still reads for the copy loaded all along.
  EXPECT_EQ(first.value("ok", false), true);
  const Reply added = send({{"op", "add_data"}, {"paths", {KESTROW_SOURCE_DIR "/bridge/data/testdata/nc.gpkg"}}});
  EXPECT_EQ(added.value("ok", false), true) << added.dump().substr(0, 300);
  EXPECT_EQ(layerNames(send({{"op", "state"}})).size(), 1u);
}

}  // namespace
}  // namespace kestrow::host_testing
