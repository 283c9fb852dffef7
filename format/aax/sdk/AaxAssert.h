#pragma once

// A failed check inside AAX code: reported, never fatal. The default report is a line on
// standard error; a handler can be installed to collect reports instead.
using AAX_AssertionHandler = void (*)(const char* condition);

void AAX_ReportAssertionFailure(const char* condition);
// Returns the previous handler; null restores the default report.
AAX_AssertionHandler AAX_SetAssertionHandler(AAX_AssertionHandler handler);
