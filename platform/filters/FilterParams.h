#pragma once

#include <array>

// Parameter sets of the smoothed filter designs: up to eight doubles in fixed slots. Slot 0 is
// always the sample rate; which parameter sits in the other slots depends on the design.
namespace filters
{

// Identifiers by which a parameter is addressed, whatever slot it occupies.
enum class ParamId : int
{
  SampleRate = 0,
  Frequency = 1,
  Q = 2,
  BandwidthOctaves = 3,
  BandwidthHz = 4,
  GainDb = 5,
  Slope = 6,
  Order = 7,
};

constexpr int kMaxParams = 8;
using FilterParams = std::array<double, kMaxParams>;

// Highest Butterworth order a design accepts.
constexpr int kMaxOrder = 8;

// What a design does to the spectrum, independent of how it is computed.
enum class ResponseKind
{
  LowPass,
  HighPass,
  BandPass,
  BandStop,
  LowShelf,
  HighShelf,
  BandShelf,
  AllPass,
};

enum class DesignType
{
  RbjLowPass,
  RbjHighPass,
  RbjBandPass, // constant 0 dB peak, bandwidth in octaves
  RbjBandStop,
  RbjLowShelf,
  RbjHighShelf,
  RbjBandShelf, // bell, bandwidth in octaves
  RbjAllPass,
  ButterworthLowPass,
  ButterworthHighPass,
  ButterworthBandPass,
  ButterworthLowShelf,
  ButterworthHighShelf,
  ButterworthBandShelf,
};

struct ParamSlot
{
  ParamId id;
  double defaultValue;
};

// Slot order and defaults of one design type.
struct DesignLayout
{
  ResponseKind kind;
  int count;
  std::array<ParamSlot, kMaxParams> slots;
};

const DesignLayout& LayoutOf(DesignType type);

} // namespace filters
