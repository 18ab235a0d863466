// Notices reach the observers of their name, synchronously, and stop with the
// observation.

#include "toolkit/notification_center.h"

#include <gtest/gtest.h>

namespace kestrow::toolkit {
namespace {

TEST(NotificationCenterTest, ObserversOfTheNameOnly) {
  int seen = 0;
  const int sender = 0;
  {
    ScopedObserver a("Test.one", [&](const Notification& n) {
      EXPECT_EQ(n.object, &sender);
      EXPECT_EQ(std::any_cast<int>(n.userInfo.at("k")), 7);
      ++seen;
    });
    // Adding 100 makes a notice delivered under the wrong name plain in the count: 101 instead of
    // 1.
    ScopedObserver b("Test.two", [&](const Notification&) { seen += 100; });
    NotificationCenter::shared().post({"Test.one", &sender, {{"k", 7}}});
    EXPECT_EQ(seen, 1);
  }
  // Both observers ended with the scope above, so this post must leave the count at 1.
  NotificationCenter::shared().post({"Test.one", &sender, {{"k", 7}}});
  EXPECT_EQ(seen, 1);
}

TEST(NotificationCenterTest, AnObserverMayStopObservingWhileNotified) {
  auto& center = NotificationCenter::shared();
  int calls = 0;
  // Declared ahead of the observer, which captures it by reference and reads it only once a post
  // runs, after the assignment.
  NotificationCenter::Token token = 0;
  token = center.addObserver("Test.once", [&](const Notification&) {
    ++calls;
    center.removeObserver(token);
  });
  center.post({"Test.once", nullptr, {}});
  // The observer removed itself during the first post, so this one must not reach it.
  center.post({"Test.once", nullptr, {}});
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kestrow::toolkit
