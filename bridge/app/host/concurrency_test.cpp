// Host threads calling the library at once: every reply is whole and right.
#include <atomic>
#include <thread>

#include "app/host/testing_host.h"

// GDAL's driver registration, reached through the library's first request,
// takes its own mutexes in both orders on one thread; ThreadSanitizer reports
// that as a possible deadlock inside GDAL.
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:CPLAcquireMutex\ndeadlock:CPLCreateOrAcquireMutexEx\n";
}

namespace kestrow::host_testing {
namespace {

TEST(ConcurrencyKestrowBridgeTest, EightHostThreadsOfMixedRequests) {
  const Library& lib = Library::shared();
  struct Kind {
    std::string request;
    bool ok;
  };
  const std::vector<Kind> kinds = {
      {R"({"op":"version"})", true},
      {R"({"op":"tools"})", true},
      {R"({"op":"nope"})", false},
      {"[1,2", false},
      {R"({"op":"chart_svg","path":""})", false},
      {R"({"op":"chart_svg","path":"/nowhere/chart.json"})", false},
  };
  const std::string version = lib.text(kinds[0].request);
  const std::string tools = lib.text(kinds[1].request);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const Kind& k = kinds[static_cast<std::size_t>(t + i) % kinds.size()];
        char* reply = lib.call(k.request.c_str());
        if (!reply) {
          ++wrong;
          continue;
        }
        const std::string text = reply;
        lib.release(reply);
        bool good;
        try {
          const auto j = nlohmann::json::parse(text);
          good = j.at("ok").get<bool>() == k.ok;
        } catch (const std::exception&) {
          good = false;
        }
        if (&k == &kinds[0]) good = good && text == version;
        if (&k == &kinds[1]) good = good && text == tools;
        if (!good) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kestrow::host_testing
