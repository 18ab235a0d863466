#pragma once
// Test support for hosts of a shipped tool's form: numbers typed that the
// form's checks refuse.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/host/testing_report_host.h"

namespace kestrow::host_testing {

// A number typed into a parameter's box of the shown form that the form's
// checks refuse with the message of that key: the run stops at the form with
// the check's wording (its Chinese wording differs), nothing reaches the
// worker, and the box then gets its earlier text back.
inline void expectTypedRefused(const std::string& tool, const std::string& param, const std::string& typed,
                               const std::string& key,
                               const std::vector<std::pair<std::string, std::string>>& arguments = {}) {
  SCOPED_TRACE(param + " = " + typed);
  const std::string id = "param:" + param;
  const std::string before = withID(nodes(send({{"op", "state"}})), id)->value("text", "");
  const Reply typedIn = act(action(withID(nodes(send({{"op", "state"}})), id)), typed);
  expectRefused(pressRun(typedIn), valueMessage(tool, param, wording(key, arguments)));
  EXPECT_NE(wording(key, arguments, "zh"), wording(key, arguments));
  EXPECT_TRUE(runFolders(tool).empty());
  act(action(withID(nodes(send({{"op", "state"}})), id)), before);
}

}  // namespace kestrow::host_testing
