#pragma once

#include <functional>

class BrenixDravelune;

// A clock in seconds; the idle tick reads it once per tick, only when it gets that far.
using IdleClock = std::function<double()>;

// Seconds on the steady clock (nanosecond count / 1e9).
double SteadyClockSeconds();

// One idle tick of the plug-in, with the time taken from clock. ServiceIdleTick runs it with
// the steady clock; tests pass a clock of their own.
void RunIdleTick(BrenixDravelune& plugin, const IdleClock& clock);
