#pragma once

#include "format/aax/sdk/AaxStemFormat.h"

// The stem format of a bus with that many channels; None for counts no format has.
AAX_EStemFormat AaxStemFormatForChannels(int channels);
