/*
 * Checks DescribeAaxEffect against a RecordingCollection, which keeps whatever the description
 * hands it so the tests can inspect effects, components, properties and package details
 * afterwards. The fixture runs the description once in SetUp with two factory functions that
 * return null; the tests only compare their addresses and never call them. Two further tests cover
 * a null collection and a collection that hands out no descriptor.
 */
#include <gtest/gtest.h>

#include "format/aax/AaxEffectDescription.h"
#include "format/aax/sdk/RecordingCollection.h"
#include "tests/aax/FourCharCode.h"

namespace
{
AAX_IEffectParameters* CreateParameters() { return nullptr; }
AAX_IEffectGUI* CreateEditor() { return nullptr; }

// One row of the expected component table: the stem format used for both input and output, and the
// two plug-in IDs as four-character text, packed by FourCharCode before comparing.
struct ExpectedComponent
{
  AAX_EStemFormat stem;
  const char* nativeId;
  const char* audioSuiteId;
};

class EffectDescriptionTest : public ::testing::Test
{
protected:
  // Runs before every TEST_F, so each test sees a fresh collection filled by one call, and result
  // keeps the code that call returned.
  void SetUp() override { result = DescribeAaxEffect(&collection, {CreateParameters, CreateEditor}); }

  RecordingCollection collection;
  AAX_Result result = AAX_SUCCESS;
};

TEST_F(EffectDescriptionTest, RegistersOneEffectWithThePackageDetails)
{
  ASSERT_EQ(result, AAX_SUCCESS);
  ASSERT_EQ(collection.effects.size(), 1u);
  const auto* effect = collection.Effect("com.Brenix.aax.BrenixDravelune");
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->names, std::vector<std::string>{"BrenixDravelune"});
  EXPECT_EQ(effect->categories, std::vector<uint32_t>{0});
  EXPECT_EQ(effect->createEffectParameters, &CreateParameters);
  EXPECT_EQ(effect->createEffectGUI, &CreateEditor);
  EXPECT_EQ(collection.packageNames, std::vector<std::string>{"BrenixDravelune"});
  EXPECT_EQ(collection.manufacturerName, "Brenix");
  EXPECT_EQ(collection.packageVersion, 0x10001u);
}

// Mono and stereo only, each with AAX's side-chain input: the text's side-chain
// configurations are carried by the flag, never described as components of their own.
TEST_F(EffectDescriptionTest, DescribesMonoAndStereoWithSideChain)
{
  const auto* effect = collection.Effect("com.Brenix.aax.BrenixDravelune");
  ASSERT_NE(effect, nullptr);
  const ExpectedComponent expected[] = {
      {AAX_EStemFormat::Mono, "IEF1", "IEA1"},
      {AAX_EStemFormat::Stereo, "IEF2", "IEA2"},
  };
  // Components must arrive in the table's order, mono first, because the loop below pairs them
  // with the table by position.
  ASSERT_EQ(effect->components.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i)
  {
    // Labels any failure with the component's native ID, so a mismatch names the configuration it
    // came from.
    SCOPED_TRACE(expected[i].nativeId);
    const auto& component = *effect->components[i];
    const auto property = [&](AAX_EProperty p) {
      return component.Property(p);
    };
    // Properties read back as int32_t, so the enum is cast once and compared for both the input
    // and the output stem.
    const auto stem = static_cast<int32_t>(expected[i].stem);
    EXPECT_EQ(property(AAX_EProperty::InputStemFormat), stem);
    EXPECT_EQ(property(AAX_EProperty::OutputStemFormat), stem);
    EXPECT_EQ(property(AAX_EProperty::PlugInID_Native), int32_t(FourCharCode(expected[i].nativeId)));
    EXPECT_EQ(property(AAX_EProperty::PlugInID_AudioSuite), int32_t(FourCharCode(expected[i].audioSuiteId)));
    EXPECT_EQ(property(AAX_EProperty::ManufacturerID), 0x426E6978);
    EXPECT_EQ(property(AAX_EProperty::ProductID), 0x71445654);
    EXPECT_EQ(property(AAX_EProperty::CanBypass), 1);
    EXPECT_EQ(property(AAX_EProperty::LatencyContribution), 0);
    // No hybrid stem formats are set, so both properties must read back as zero.
    EXPECT_FALSE(property(AAX_EProperty::HybridInputStemFormat));
    EXPECT_FALSE(property(AAX_EProperty::HybridOutputStemFormat));
    EXPECT_EQ(component.sideChainInputs, 1);
    // Exactly one MIDI node, of transport type, and no aux outputs or meters.
    ASSERT_EQ(component.midiNodes.size(), 1u);
    EXPECT_EQ(component.midiNodes[0].type, AAX_EMIDINodeType::Transport);
    EXPECT_TRUE(component.auxOutputs.empty());
    EXPECT_TRUE(component.meters.empty());
  }
}

TEST(EffectDescription, WithoutACollectionReportsANullObject)
{
  // A null collection is rejected with AAX_ERROR_NULL_OBJECT, here with an empty factory pair.
  EXPECT_EQ(DescribeAaxEffect(nullptr, {}), AAX_ERROR_NULL_OBJECT);
}

TEST(EffectDescription, WithoutADescriptorStopsAtOnce)
{
  RecordingCollection collection;
  // With no descriptor to hand out, the description must return -20004 and leave every package
  // field at its initial empty or zero value.
  collection.descriptorsAvailable = false;
  EXPECT_EQ(DescribeAaxEffect(&collection, {}), -20004);
  EXPECT_TRUE(collection.effects.empty());
  EXPECT_TRUE(collection.packageNames.empty());
  EXPECT_FALSE(collection.manufacturerName);
  EXPECT_FALSE(collection.packageVersion);
}
} // namespace
