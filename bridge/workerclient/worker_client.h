#pragma once
// Runs one computation in a worker process and turns whatever happens to it into
// a BridgeResult.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "toolkit/localized_text.h"
#include "workerclient/bridge_error.h"
#include "workerclient/bridge_result.h"
#include "workerclient/bridge_table.h"
#include "workerclient/platform.h"

namespace kestrow::workerclient {

class WorkerClient {
 public:
  // Called between polls of the progress pipe with the newest fraction and message;
  // answering true cancels the run.
  using Progress = std::function<bool(double fraction, const std::optional<std::string>& message)>;

  // The standard descriptors the worker receives when the host has them open.
  static constexpr int stdHandles[3] = {0, 1, 2};

  explicit WorkerClient(std::string workerPath) : workerPath(std::move(workerPath)) {}

  // Never fails: every failure comes back as the result's status and error.
  BridgeResult run(const std::string& method, const std::string& params, const std::vector<BridgeTable>& tables,
                   const BridgeOptions& options, const Progress& progress = {}) const;

  // Runs a ready request image; fails with a BridgeError (or whatever the
  // progress function throws) after the worker has ended and everything is released.
  BridgeResult runChecked(std::span<const uint8_t> request, const Progress& progress = {}) const;

  // A private temporary file that disappears with its last descriptor.
  static platform::UniqueFd tempFile();
  static void writeAll(int fd, std::span<const uint8_t> bytes);
  // A copy of the descriptor for a channel of the worker, numbered above every
  // descriptor number the worker receives.
  static platform::UniqueFd inheritable(int fd);
  // The argument as a Windows command line must hold it (kept for the Windows form
  // of the client; this one passes arguments as a list).
  static std::string quoted(const std::string& argument);
  // The error of a failed start step, with the system's error number.
  static BridgeError failure(const toolkit::LocalizedText& what, int error);

  // The result for a worker that has ended; reads the result file when it exited with 0.
  static BridgeResult outcome(const platform::ExitStatus& exit, bool cancelled, int resultFd);

  std::string workerPath;

 private:
  // `began` turns true once the worker process exists.
  BridgeResult runWith(const std::function<int(int fd)>& writeRequest, const Progress& progress, bool& began) const;
};

}  // namespace kestrow::workerclient
