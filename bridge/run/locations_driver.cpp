// A host stand-in for the tests: copied beside a packed tools file, a VERSION
// file or into a bundle, it prints what Locations and ToolCatalog find.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "run/locations.h"
#include "run/tool_catalog.h"
#include "toolkit/localized_text.h"

using namespace kestrow::run;

// The order of the prints is part of the test: each variable is changed between two reads of the
// same value, which shows whether that value is kept or read again.
int main(int argc, char** argv) {
  std::cout << "executable=" << Locations::executable().string() << "\n";
  std::cout << "contents=" << (Locations::contents() ? Locations::contents()->string() : "none") << "\n";
  std::cout << "worker=" << Locations::worker() << "\n";
  ::setenv("MORVEX_WORKER", "/changed/morvexworker", 1);
  // This must show the changed path, because the worker variable is read on each call.
  std::cout << "worker2=" << Locations::worker() << "\n";
  std::cout << "tools=" << Locations::tools().string() << "\n";
  const auto& problem = Locations::toolsProblem();
  std::cout << "problem=" << (problem ? problem->en() : "none") << "\n";
  ::setenv("MORVEX_TOOLS", "/changed/tools", 1);
  // This must repeat the first answer, because the tools folder was settled by the earlier call.
  std::cout << "tools2=" << Locations::tools().string() << "\n";
  std::cout << "version=" << Locations::appVersion() << "\n";
  std::cout << "platform=" << Locations::platform() << "\n";
  std::cout << "catalog=";
  // The semicolon after each id keeps duplicates visible, as in "dup;dup;c;".
  for (const auto& m : ToolCatalog::manifests()) std::cout << m.id << ";";
  std::cout << "\n";
  const auto& catalogProblem = ToolCatalog::problem();
  std::cout << "catalogProblem=" << (catalogProblem ? catalogProblem->en() : "none") << "\n";
  for (int i = 1; i < argc; ++i) {
    auto t = ToolCatalog::tool(argv[i]);
    auto f = ToolCatalog::folder(argv[i]);
    // Tool and folder are looked up apart, so an id may print a folder and yet "none" as its tool.
    std::cout << "tool:" << argv[i] << "=" << (t ? t->name : "none") << "\n";
    std::cout << "folder:" << argv[i] << "=" << (f ? f->string() : "none") << "\n";
  }
  return 0;
}
