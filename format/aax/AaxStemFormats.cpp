/*
 * Maps a bus's channel count to the AAX stem format with that count. The lookup uses a 16-entry
 * table that is built at compile time from the listed formats; counts that no listed format has
 * stay None.
 */
#include "format/aax/AaxStemFormats.h"

#include <array>

namespace
{
constexpr int kTableSize = 16;

constexpr std::array<AAX_EStemFormat, kTableSize> MakeTable()
{
  std::array<AAX_EStemFormat, kTableSize> table{};
  table.fill(AAX_EStemFormat::None);
  for (auto format : {AAX_EStemFormat::Mono, AAX_EStemFormat::Stereo, AAX_EStemFormat::LCR, AAX_EStemFormat::Quad,
                      AAX_EStemFormat::Surround_5_0, AAX_EStemFormat::Surround_5_1, AAX_EStemFormat::Surround_6_1,
                      AAX_EStemFormat::Surround_7_1, AAX_EStemFormat::Surround_7_1_2})
    table[AAX_StemFormatChannelCount(format)] = format;
  return table;
}

constexpr auto kFormatByChannels = MakeTable();
} // namespace

AAX_EStemFormat AaxStemFormatForChannels(int channels)
{
  // Counts outside 0..15, including negative ones, return None instead of indexing past the table.
  if (channels < 0 || channels >= kTableSize)
    return AAX_EStemFormat::None;
  return kFormatByChannels[channels];
}
