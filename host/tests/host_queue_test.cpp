// The GUI thread's queue: core messages and redraw requests from any thread, delivered by Pump to the
// windows open at the time.
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "orvanta_testing/hang_guard.h"

namespace host_test {
namespace {

// Time limit for PumpUntil, so a lost message fails the test instead of hanging it.
const auto kWait = orvanta_testing::HangGuard();

// The dialog records every kind of message it gets; this keeps only the core ones.
std::vector<SeenMessage> CoreMessages(const RecordingDialog& d) {
  std::vector<SeenMessage> out;
  for (const auto& m : d.seen)
    if (m.kind == GE_MSG_CORE) out.push_back(m);
  return out;
}

TEST_F(HostTest, CoreMessagesFromAnotherThreadArriveInOrder) {
  RecordingDialog d(t);
  ASSERT_EQ(d.Open(1), 1);
  constexpr int kCount = 2000;
  // Posts from a second thread while this thread pumps. The join comes after PumpUntil, so pumping
  // never waits on the poster.
  std::thread poster([&] {
    for (int i = 0; i < kCount; ++i) t.post_core_message(7, i, -i);
  });
  const bool all = host.PumpUntil([&] { return CoreMessages(d).size() == static_cast<size_t>(kCount); }, kWait);
  poster.join();
  ASSERT_TRUE(all);
  const auto core = CoreMessages(d);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(core[i].coreId, 7) << i;
    ASSERT_EQ(core[i].p1, i) << i;
    ASSERT_EQ(core[i].p2, -i) << i;  // wide values keep their sign
  }
}

TEST_F(HostTest, PumpDeliversToTheWindowsOpenAtDelivery) {
  RecordingDialog a(t), b(t), never(t);
  ASSERT_EQ(a.Open(1), 1);
  ASSERT_EQ(b.Open(2), 1);
  host.PostCoreMessage(11, 1, 2);
  t.post_core_message(12, 3, 4);
  t.dialog_close(b.dialog);  // closed before the pump: what was queued is not kept for it
  // Pump returns 2 for the two queued messages, though only a receives them.
  EXPECT_EQ(host.Pump(), 2);
  EXPECT_EQ(CoreMessages(a).size(), 2u);
  EXPECT_EQ(CoreMessages(a)[1].coreId, 12);
  EXPECT_TRUE(CoreMessages(b).empty());
  EXPECT_TRUE(never.seen.empty());
  // One pump emptied the queue.
  EXPECT_EQ(host.Pump(), 0);
  ASSERT_EQ(b.Open(2), 1);
  // Reopening b does not replay messages that were queued while it was closed.
  EXPECT_TRUE(CoreMessages(b).empty());
}

TEST_F(HostTest, RedrawRequestsArriveAsCoreMessages) {
  RecordingDialog d(t);
  ASSERT_EQ(d.Open(1), 1);
  for (int i = 0; i < 3; ++i) t.request_redraw(0);
  EXPECT_EQ(host.RedrawRequests(), 3);
  host.Pump();
  const auto core = CoreMessages(d);
  // Three requests give between one and three redraw messages, while RedrawRequests still counts
  // all three.
  ASSERT_GE(core.size(), 1u);
  ASSERT_LE(core.size(), 3u);
  for (const auto& m : core) EXPECT_EQ(m.coreId, GE_CORE_REDRAW);
}

TEST_F(HostTest, HandlersMayPostAndShowBoxesDuringDelivery) {
  RecordingDialog d(t);
  d.answer = [&](const SeenMessage& m) {
    if (m.kind == GE_MSG_CORE && m.coreId == 1) {
      t.message_box("step", 0);
      // This box and post happen inside delivery. PumpUntil must still deliver the new message,
      // which the next check reads second.
      t.post_core_message(2, 0, 0);
    }
    return 1;
  };
  ASSERT_EQ(d.Open(1), 1);
  host.PostCoreMessage(1, 0, 0);
  EXPECT_TRUE(host.PumpUntil([&] { return CoreMessages(d).size() == 2; }, kWait));
  EXPECT_EQ(CoreMessages(d)[1].coreId, 2);
  EXPECT_EQ(host.Boxes().size(), 1u);
}

TEST_F(HostTest, PumpUntilGivesUpWhenTheConditionNeverHolds) {
  RecordingDialog d(t);
  ASSERT_EQ(d.Open(1), 1);
  host.PostCoreMessage(5, 0, 0);
  // Gives up after 50 ms and returns false, pumping the queue while it waits.
  EXPECT_FALSE(host.PumpUntil([] { return false; }, std::chrono::milliseconds(50)));
  EXPECT_EQ(CoreMessages(d).size(), 1u);  // it pumped while it waited
  // A condition that already holds returns true even with a zero limit.
  EXPECT_TRUE(host.PumpUntil([] { return true; }, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace host_test
