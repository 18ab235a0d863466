#pragma once
// Test support for the tutorials of toolsets whose steps feed each other: a
// value of the first step changed from the example's, and every later step
// run on what the first derived.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "app/host/testing_flow_host.h"
#include "app/host/testing_tutorial_host.h"

namespace kestrow::host_testing {

// The style of the self-check of a state's panel, failing the test unless it
// is the neutral note that the run's settings are not the example's.
inline std::string settingsChangedNote(const Reply& state) {
  const Reply* check = withID(nodes(state), "self-check");
  EXPECT_NE(check, nullptr) << nodes(state).dump().substr(0, 2000);
  if (!check) return "";
  EXPECT_EQ((*check)["text"], wording("morvex.tutorialpanel.settings_changed_from_the_example.c87d3a"))
      << check->value("text", "");
  return check->value("style", "");
}

// The loaded tutorial's first step given a value other than the example's,
// then every step run in the order of the flow: each later step reads what
// the first derived, so each shows the neutral note, never a failed check.
// With the example's value back every step runs to the green self-check.
inline void expectChangedFirstStepNeverFails(Reply s, const std::string& id, const Reply& changed,
                                             const Reply& original) {
  s = setParam(id, changed);
  for (std::size_t guard = 0; guard < 20; ++guard) {
    s = runFrom(s);
    EXPECT_EQ(settingsChangedNote(s), "note");
    const Reply* next = withID(nodes(s), "next");
    if (!next) break;
    s = act(action(next));
  }
  s = act(action(stepbar(s)), 0);
  s = setParam(id, original);
  runEveryStep(s);
}

}  // namespace kestrow::host_testing
