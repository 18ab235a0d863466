#pragma once
// The catalogue of the toolkit's test program: the project's own catalogues
// with test keys added, plus "ja" and "de" files holding worker-message
// patterns, in a temporary folder that MORVEX_I18N names before any test runs.
// (Test support only: this header is not part of the library.)

#include <filesystem>

namespace kestrow::toolkit::testing {

// The folder the shared catalogue of the test program was read from.
const std::filesystem::path& catalogueFolder();

}  // namespace kestrow::toolkit::testing
