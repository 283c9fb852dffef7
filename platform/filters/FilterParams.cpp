/*
 * Holds the slot layout of every design type in one table indexed by the DesignType value itself,
 * so LayoutOf is a plain array lookup. Each row gives the response kind, how many slots are in
 * use, and each slot's parameter and default.
 */
#include "platform/filters/FilterParams.h"

namespace filters
{
namespace
{

// These slot entries are shared by the rows below. The default is what GetDefaultFilterParams puts
// in the slot before any parameters are given.
constexpr ParamSlot kRate{ParamId::SampleRate, 44100.0};
constexpr ParamSlot kFrequency{ParamId::Frequency, 1000.0};
constexpr ParamSlot kQ{ParamId::Q, 0.7071};
constexpr ParamSlot kOctaves{ParamId::BandwidthOctaves, 1.0};
constexpr ParamSlot kHz{ParamId::BandwidthHz, 1000.0};
constexpr ParamSlot kGain{ParamId::GainDb, -6.0};
constexpr ParamSlot kSlope{ParamId::Slope, 1.0};
constexpr ParamSlot kOrder{ParamId::Order, 2.0};

// RBJ designs keep the frequency in slot 1; Butterworth designs keep the order there (it
// switches at once rather than gliding) and their frequency in slot 2.
constexpr DesignLayout kLayouts[] = {
    {ResponseKind::LowPass, 3, {kRate, kFrequency, kQ}},
    {ResponseKind::HighPass, 3, {kRate, kFrequency, kQ}},
    {ResponseKind::BandPass, 3, {kRate, kFrequency, kOctaves}},
    {ResponseKind::BandStop, 3, {kRate, kFrequency, kOctaves}},
    {ResponseKind::LowShelf, 4, {kRate, kFrequency, kGain, kSlope}},
    {ResponseKind::HighShelf, 4, {kRate, kFrequency, kGain, kSlope}},
    {ResponseKind::BandShelf, 4, {kRate, kFrequency, kGain, kOctaves}},
    {ResponseKind::AllPass, 3, {kRate, kFrequency, kQ}},
    {ResponseKind::LowPass, 3, {kRate, kOrder, kFrequency}},
    {ResponseKind::HighPass, 3, {kRate, kOrder, kFrequency}},
    {ResponseKind::BandPass, 4, {kRate, kOrder, kFrequency, kHz}},
    {ResponseKind::LowShelf, 4, {kRate, kOrder, kFrequency, kGain}},
    {ResponseKind::HighShelf, 4, {kRate, kOrder, kFrequency, kGain}},
    {ResponseKind::BandShelf, 5, {kRate, kOrder, kFrequency, kHz, kGain}},
};

} // namespace

// The cast value is the index, so rows must stay in DesignType's order, fourteen of them. A new
// type needs its row at the matching position.
const DesignLayout& LayoutOf(DesignType type) { return kLayouts[static_cast<int>(type)]; }

} // namespace filters
