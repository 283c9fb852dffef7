#pragma once

// Channel layouts of an audio stem. Each format carries a fixed channel count; None has none.
enum class AAX_EStemFormat
{
  None,
  Mono,
  Stereo,
  LCR,
  Quad,
  Surround_5_0,
  Surround_5_1,
  Surround_6_1,
  Surround_7_1,
  Surround_7_1_2,
};

constexpr int AAX_StemFormatChannelCount(AAX_EStemFormat format)
{
  switch (format)
  {
    case AAX_EStemFormat::None: return 0;
    case AAX_EStemFormat::Mono: return 1;
    case AAX_EStemFormat::Stereo: return 2;
    case AAX_EStemFormat::LCR: return 3;
    case AAX_EStemFormat::Quad: return 4;
    case AAX_EStemFormat::Surround_5_0: return 5;
    case AAX_EStemFormat::Surround_5_1: return 6;
    case AAX_EStemFormat::Surround_6_1: return 7;
    case AAX_EStemFormat::Surround_7_1: return 8;
    case AAX_EStemFormat::Surround_7_1_2: return 10;
  }
  return 0;
}
