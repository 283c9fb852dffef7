#pragma once

// One-pole peak follower: rises with the attack coefficient and falls with the release
// coefficient. Its owner sets the rate and the coefficients and may step the state itself.
struct EnvelopeFollower
{
  double state = 0.0;
  int sampleRate = 0;
  double attackCoef = 0.0;
  double releaseCoef = 0.0;

  // One input value x >= 0: the attack coefficient applies while x is above the state.
  double Process(double x)
  {
    const double c = x > state ? attackCoef : releaseCoef;
    state = c * (state - x) + x;
    return state;
  }
};
