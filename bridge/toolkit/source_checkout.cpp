#include "toolkit/source_checkout.h"

#include <system_error>

#include "toolkit/paths.h"

namespace fs = std::filesystem;

namespace kestrow::toolkit {

std::optional<fs::path> SourceCheckout::of(const fs::path& module, const fs::path& source, const fs::path& build) {
  std::error_code ec;
  const fs::path buildDir = fs::weakly_canonical(build, ec);
  if (ec || buildDir.empty()) return std::nullopt;
  const fs::path file = fs::weakly_canonical(module, ec);
  if (ec) return std::nullopt;
  auto inside = file.lexically_relative(buildDir);
  if (inside.empty() || *inside.begin() == "..") return std::nullopt;
  const fs::path sourceDir = fs::weakly_canonical(source, ec);
  if (ec || !fs::is_regular_file(sourceDir / "CMakeLists.txt", ec)) return std::nullopt;
  return sourceDir;
}

const std::optional<fs::path>& SourceCheckout::root() {
  static const std::optional<fs::path> found = []() -> std::optional<fs::path> {
#if defined(KESTROW_CHECKOUT_SOURCE_DIR) && defined(KESTROW_CHECKOUT_BINARY_DIR)
    // The module that holds this code: the bridge library, or a program that
    // links the bridge's static libraries.
    if (auto module = libraryFile()) return of(*module, KESTROW_CHECKOUT_SOURCE_DIR, KESTROW_CHECKOUT_BINARY_DIR);
#endif
    return std::nullopt;
  }();
  return found;
}

}  // namespace kestrow::toolkit
