#pragma once
// The bridge's side of the worker's "MVXWIRE1" request and result files. The bytes
// are the worker codec's: requests are written and results read through it, so the
// two sides cannot drift apart.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "workerclient/bridge_error.h"
#include "workerclient/bridge_result.h"
#include "workerclient/bridge_table.h"

namespace kestrow::workerclient {

struct Wire {
  enum class Kind : uint32_t { request = 1, result = 2 };

  struct Request {
    std::string method;
    std::string params;
    BridgeOptions options{0, BridgeOptions::Mode::fast};
    std::vector<BridgeTable> tables;
  };

  static const std::array<char, 8>& magic();

  // The complete request image. Column data is written straight from the tables.
  static std::vector<uint8_t> request(const std::string& method, const std::string& params,
                                      const BridgeOptions& options, const std::vector<BridgeTable>& tables);
  // The same image streamed into a descriptor without building it in memory; the
  // answer is the error number of the first failed write, 0 when all went out.
  static int writeRequest(int fd, const std::string& method, const std::string& params,
                          const BridgeOptions& options, const std::vector<BridgeTable>& tables);

  // Throws the corrupt-data error for any structural fault, and the "result is
  // invalid" error when a decoded table fails its check.
  static BridgeResult decodeResult(std::span<const uint8_t> image);

  // The reverse directions, for tests and tools.
  static std::vector<uint8_t> result(const BridgeResult& result);
  static Request decodeRequest(std::span<const uint8_t> image);

  static std::array<uint8_t, 24> header(Kind kind, int64_t payloadLength);

  // The one error of every unreadable image.
  static const BridgeError& corrupt();
};

}  // namespace kestrow::workerclient
