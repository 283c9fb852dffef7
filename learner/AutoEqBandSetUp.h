#pragma once

#include "learner/FilterBand.h"

#include <array>

// Response and Q of one learner band.
struct AutoEqBandSetUp
{
  int type;
  double q;
};

// What each band applies as EQ: a low shelf, four wide peaks and a high shelf.
inline constexpr std::array<AutoEqBandSetUp, 6> kAutoEqBandSetUp{{
    {kLowShelf, 0.7},
    {kPeaking, 0.5},
    {kPeaking, 0.5},
    {kPeaking, 0.5},
    {kPeaking, 0.5},
    {kHighShelf, 0.7},
}};

// What isolates each band's region while its loudness is measured.
inline constexpr std::array<AutoEqBandSetUp, 6> kAutoEqEvaluationSetUp{{
    {kLowPass, 0.7},
    {kBandPass, 0.5},
    {kBandPass, 0.5},
    {kBandPass, 0.5},
    {kBandPass, 0.5},
    {kHighPass, 0.7},
}};
