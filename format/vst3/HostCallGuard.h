#pragma once

#include <utility>

// Runs one host entry so that no exception crosses the module boundary: on any exception
// the entry returns `onFailure` instead.
template <typename Result, typename Body> Result GuardHostCall(Result onFailure, Body&& body) noexcept
{
  try
  {
    return std::forward<Body>(body)();
  }
  catch (...)
  {
    return onFailure;
  }
}
