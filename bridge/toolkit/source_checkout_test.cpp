#include "toolkit/source_checkout.h"

#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "toolkit-checkout-XXXXXX").string();
    root = mkdtemp(tmpl.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  const fs::path& path() const { return root; }
  fs::path root;
};

TEST(SourceCheckoutTest, OnlyAModuleInsideTheBuildTreeOfACheckoutHasOne) {
  Scratch tmp;
  const fs::path src = tmp.path() / "src";
  const fs::path build = src / "build";
  fs::create_directories(build / "bridge" / "app");
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directories(tmp.path() / "bare" / "build");
  std::ofstream(src / "CMakeLists.txt") << "project(x)\n";
  fs::create_symlink(build / "bridge", tmp.path() / "link");
  const fs::path root = fs::weakly_canonical(src);
  struct Case {
    fs::path module, source, build;
    std::optional<fs::path> expected;
  } cases[] = {
      {build / "bridge/app/libKestrowBridge.so", src, build, root},
      {build / "tools/kestrow-cli", src, build, root},
      // Reached through a link into the build tree: still from the build tree.
      {tmp.path() / "link/app/libKestrowBridge.so", src, build, root},
      // Installed or copied elsewhere: none.
      {tmp.path() / "elsewhere/libKestrowBridge.so", src, build, std::nullopt},
      {build.parent_path() / "buildx/libKestrowBridge.so", src, build, std::nullopt},
      {build / "../CMakeLists.txt", src, build, std::nullopt},
      // The source folder no longer holds the project.
      {tmp.path() / "bare/build/lib.so", tmp.path() / "bare", tmp.path() / "bare/build", std::nullopt},
      {build / "lib.so", src, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SourceCheckout::of(c.module, c.source, c.build), c.expected) << c.module;
  }
}

TEST(SourceCheckoutTest, ThisTestProgramRunsFromTheBuildTree) {
  ASSERT_TRUE(SourceCheckout::root().has_value());
  EXPECT_TRUE(fs::exists(*SourceCheckout::root() / "bridge" / "toolkit" / "source_checkout.cpp"));
}

}  // namespace
}  // namespace kestrow::toolkit
