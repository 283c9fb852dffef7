/*
 * Makes one or two SDK calls fail inside a RecordingCollection and checks what DescribeAaxEffect
 * returns, whether the effect still ends up registered and how many assertion reports are raised.
 * The fixture installs CollectReport as the assertion handler in SetUp and restores the previous
 * handler in TearDown, so each failed check appends its condition text to gReports. Because one
 * test runs many cases, gReports is cleared again before each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/aax/AaxEffectDescription.h"
#include "format/aax/sdk/AaxAssert.h"
#include "format/aax/sdk/RecordingCollection.h"

namespace
{
// Written by the handler and read by the tests; cleared in SetUp and before each table case.
std::vector<std::string> gReports;

void CollectReport(const char* condition) { gReports.emplace_back(condition); }

class FailureTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gReports.clear();
    mPrevious = AAX_SetAssertionHandler(CollectReport);
  }
  void TearDown() override { AAX_SetAssertionHandler(mPrevious); }

  RecordingCollection collection;

private:
  AAX_AssertionHandler mPrevious = nullptr;
};

// One row of the table: the name of the call made to fail, whether the effect still ends up
// registered, and the number of reports expected.
struct FailingCall
{
  const char* call;
  bool registered; // calls after registration cannot keep the effect from the host
  size_t reports;  // one per failing step: each component counts as one
};

// A failure in any step is reported and the description carries on to the package details.
TEST_F(FailureTest, OneFailingCallIsReturnedAndReported)
{
  constexpr AAX_Result kCode = -20010;
  const FailingCall cases[] = {
      {"AddName", false, 1},
      {"AddPackageName", false, 1},
      {"AddCategory", false, 1},
      {"AddSideChainIn", false, 2},
      {"AddMIDINode", false, 2},
      {"AddProperty", false, 2},
      {"AddComponent", false, 2},
      {"AddCreateEffectParameters", false, 1},
      {"AddCreateEffectGUI", false, 1},
      {"AddEffect", false, 1},
      {"SetManufacturerName", true, 1},
      {"SetPackageVersion", true, 1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.call);
    // A fresh host for each case, so only the named call fails and every other call succeeds.
    RecordingCollection host;
    host.failures.Fail(c.call, kCode);
    gReports.clear();
    EXPECT_EQ(DescribeAaxEffect(&host, {}), kCode);
    // Only the two package setters leave the effect registered when they fail; every earlier
    // failure keeps it out of the host.
    EXPECT_EQ(host.Effect("com.Brenix.aax.BrenixDravelune") != nullptr, c.registered);
    EXPECT_EQ(gReports, std::vector<std::string>(c.reports, "err == AAX_SUCCESS"));
    // The failing setter leaves its own field unset, but every other case must still reach both
    // package setters.
    if (std::string(c.call) != "SetManufacturerName")
    {
      EXPECT_EQ(host.manufacturerName, "Brenix");
    }
    if (std::string(c.call) != "SetPackageVersion")
    {
      EXPECT_EQ(host.packageVersion, 0x10001u);
    }
  }
}

TEST_F(FailureTest, FailuresAreCombinedByBitwiseOr)
{
  // Codes whose bits differ, so neither alone matches the combination.
  constexpr AAX_Result kNameFailure = -20007;
  constexpr AAX_Result kVersionFailure = -20010;
  collection.failures.Fail("AddName", kNameFailure);
  collection.failures.Fail("SetPackageVersion", kVersionFailure);

  const auto result = DescribeAaxEffect(&collection, {});

  EXPECT_EQ(result, kNameFailure | kVersionFailure);
  // -20007 is ~20006 and -20010 is ~20009, so their OR is ~(20006 & 20009) = ~20000 = -20001, a
  // value equal to neither code.
  EXPECT_EQ(result, -20001);
  EXPECT_NE(result, kNameFailure);
  EXPECT_NE(result, kVersionFailure);
  EXPECT_TRUE(collection.effects.empty());
  // One report for each failing step, and the name failure alone is enough to keep effects empty.
  EXPECT_EQ(gReports.size(), 2u);
}

TEST_F(FailureTest, MissingComponentsLeaveTheEffectUnregistered)
{
  // With no component descriptors the result is AAX_ERROR_NULL_OBJECT and two reports are
  // expected, yet the manufacturer name is still set afterwards.
  collection.componentsAvailable = false;
  EXPECT_EQ(DescribeAaxEffect(&collection, {}), AAX_ERROR_NULL_OBJECT);
  EXPECT_TRUE(collection.effects.empty());
  EXPECT_EQ(gReports.size(), 2u);
  EXPECT_EQ(collection.manufacturerName, "Brenix");
}
} // namespace
