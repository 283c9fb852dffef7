#include "plugin/IdleMessages.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "dsp/DisplayAnalyser.h"

namespace
{
// 20 / ln(10): turns a natural logarithm of an amplitude into dB.
constexpr double kDbPerNeper = 8.685889638065037;

std::string CompactText(const nlohmann::json& document)
{
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}
} // namespace

double PeakToMeterDb(double peak) { return std::max(kDbPerNeper * std::log(std::fabs(peak)), kMeterFloorDb); }

std::string BuildRuntimeMessage(double grMeterDb, bool sidechainPresent)
{
  nlohmann::json message = nlohmann::json::object();
  message["gr"] = grMeterDb;
  // The page expects a number here, not a boolean.
  message["sidechain"] = sidechainPresent ? 1 : 0;
  return CompactText(message);
}

std::string BuildSpectrumMessage(double sampleRate, const DisplayCurves& curves)
{
  nlohmann::json message = nlohmann::json::object();
  message["sampleRate"] = sampleRate;
  message["fftSize"] = DisplayAnalyser::kFrameSize;
  message["freqs"] = curves.freqs;
  message["input"] = curves.input;
  message["output"] = curves.output;
  message["gr"] = curves.gr;
  return CompactText(message);
}
