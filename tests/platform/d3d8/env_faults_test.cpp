// The environment's device-loss schedule and call failures: parsing and the
// answers a device gives frame by frame.
#include "platform/d3d8/d3d8_env_faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Coop = d3d8::Cooperation;

TEST(DeviceFaultSettings, ParsesWhatTheReadmeShowsAndRefusesTheRest) {
  std::vector<d3d8::LossRange> loss;
  std::string error;
  ASSERT_TRUE(d3d8::ParseDeviceLoss("100,250:3,10-1000/10", &loss, &error)) << error;
  ASSERT_EQ(loss.size(), 3u);
  EXPECT_EQ(loss[0].first, 100);
  EXPECT_EQ(loss[0].last, 100);
  EXPECT_EQ(loss[0].wait, 1);
  EXPECT_EQ(loss[1].wait, 3);
  EXPECT_EQ(loss[2].first, 10);
  EXPECT_EQ(loss[2].last, 1000);
  EXPECT_EQ(loss[2].step, 10);
  for (const char* bad : {"", ",", "5,", "-1", "10-5/1", "5-10", "5-10/0", "5:x", "100000001", "5 "}) {
    error.clear();
    EXPECT_FALSE(d3d8::ParseDeviceLoss(bad, &loss, &error)) << bad;
    EXPECT_EQ(error.rfind("TORVANE_DEVICE_LOSS=\"", 0), 0u) << error;
  }

  std::vector<d3d8::FaultRequest> faults;
  ASSERT_TRUE(d3d8::ParseDeviceFaults("present@99,CREATETEXTURE*2,Clear@1*3", &faults, &error)) << error;
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(faults[0].fault, d3d8::Fault::kPresent);
  EXPECT_EQ(faults[0].skip, 99);
  EXPECT_EQ(faults[0].count, 1);
  EXPECT_EQ(faults[1].fault, d3d8::Fault::kCreateTexture);
  EXPECT_EQ(faults[1].count, 2);
  EXPECT_EQ(faults[2].skip, 1);
  EXPECT_EQ(faults[2].count, 3);
  for (const char* bad : {"Presen", "Present@", "Present*0", "Present@-1", "@3", "Clear,", "Present*2@1"}) {
    error.clear();
    EXPECT_FALSE(d3d8::ParseDeviceFaults(bad, &faults, &error)) << bad;
    EXPECT_NE(error.find("TORVANE_DEVICE_FAULTS=\""), std::string::npos) << error;
  }
}

// Entries for one call add up: each fails its own run of calls, counted
// from the arming; arming the call anew (the test API) replaces them all.
TEST(DeviceFaultSettings, RepeatedEntriesForOneCallAllApply) {
  std::vector<d3d8::FaultRequest> faults;
  std::string error;
  ASSERT_TRUE(d3d8::ParseDeviceFaults("Clear@2,Clear@1000,clear@4*2,Present,Clear@5*3", &faults, &error));
  d3d8::FaultTable table;
  for (const d3d8::FaultRequest& f : faults) table.ArmAlso(f.fault, f.skip, f.count, 0);
  std::vector<int> failed;
  for (int call = 0; call < 1100; ++call) {
    if (table.Check(d3d8::Fault::kClear) != D3D_OK) failed.push_back(call);
  }
  EXPECT_EQ(failed, (std::vector<int>{2, 4, 5, 6, 7, 1000}));
  EXPECT_EQ(table.Check(d3d8::Fault::kPresent), D3DERR_INVALIDCALL);
  EXPECT_EQ(table.Check(d3d8::Fault::kPresent), D3D_OK);

  table.ArmAlso(d3d8::Fault::kClear, 1, 1, D3DERR_OUTOFVIDEOMEMORY);
  table.Arm(d3d8::Fault::kClear, 0, 1, 0);
  EXPECT_EQ(table.Check(d3d8::Fault::kClear), D3DERR_INVALIDCALL);
  EXPECT_EQ(table.Check(d3d8::Fault::kClear), D3D_OK);
}

// A device that answers OK to every question except as the schedule says:
// frame numbers are the OK answers so far.
std::string Answers(d3d8::LossSchedule& s, int questions, bool recreate = true) {
  std::string out;
  Coop coop = Coop::kOk;
  for (int i = 0; i < questions; ++i) {
    coop = s.Next(coop);
    out += coop == Coop::kOk ? 'o' : coop == Coop::kLost ? 'L' : 'R';
    // The program builds a new device on DEVICENOTRESET.
    if (coop == Coop::kNotReset && recreate) coop = Coop::kOk;
  }
  return out;
}

TEST(DeviceLossSchedule, LosesBeforeTheChosenFramesAndResumesThem) {
  d3d8::LossSchedule one({{2, 2, 1, 1}});
  EXPECT_EQ(Answers(one, 7), "ooLRooo");

  d3d8::LossSchedule range({{0, 4, 2, 2}, {4, 4, 1, 0}});
  // Frames 0, 2 and 4 are preceded by a loss; at frame 4 the longer wait wins.
  EXPECT_EQ(Answers(range, 14), "LLRooLLRooLLRo");

  // Without a new device it stays waiting for a reset.
  d3d8::LossSchedule stuck({{1, 1, 1, 0}});
  EXPECT_EQ(Answers(stuck, 4, false), "oRRR");

  // A device lost by someone else is left as it is and counts no frame.
  d3d8::LossSchedule none({{1, 1, 1, 1}});
  EXPECT_EQ(none.Next(Coop::kLost), Coop::kLost);
  EXPECT_EQ(none.Next(Coop::kOk), Coop::kOk);
  EXPECT_EQ(none.Next(Coop::kOk), Coop::kLost);
}

}  // namespace
