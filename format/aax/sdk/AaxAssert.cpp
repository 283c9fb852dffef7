/*
 * Routes failed AAX checks to one process-wide handler, swapped atomically so any thread may
 * install or replace it, or else to a line on standard error.
 */
#include "format/aax/sdk/AaxAssert.h"

#include <atomic>
#include <cstdio>

namespace
{
std::atomic<AAX_AssertionHandler> gHandler{nullptr};
} // namespace

void AAX_ReportAssertionFailure(const char* condition)
{
  if (auto handler = gHandler.load())
    handler(condition);
  else
    std::fprintf(stderr, "AAX assertion failed: %s\n", condition);
}

AAX_AssertionHandler AAX_SetAssertionHandler(AAX_AssertionHandler handler) { return gHandler.exchange(handler); }
