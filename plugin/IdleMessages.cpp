#include "plugin/IdleMessages.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "dsp/DisplayAnalyser.h"

namespace
{
// 20 / ln(10): turns a natural logarithm of an amplitude into dB.
constexpr double kDbPerNeper = 8.685889638065037;

// The JSON writer turns a non-finite number into null, which the page cannot draw.
double FiniteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

nlohmann::json FiniteCurve(const std::vector<double>& curve, double fallback)
{
  nlohmann::json points = nlohmann::json::array();
  for (double value : curve)
    points.push_back(FiniteOr(value, fallback));
  return points;
}

std::string CompactText(const nlohmann::json& document)
{
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}
} // namespace

double PeakToMeterDb(double peak)
{
  // fmax drops a NaN; an infinite peak stays infinite and the page call is not sent.
  return std::fmax(kDbPerNeper * std::log(std::fabs(peak)), kMeterFloorDb);
}

std::string BuildRuntimeMessage(double grMeterDb, bool sidechainPresent)
{
  nlohmann::json message = nlohmann::json::object();
  message["gr"] = FiniteOr(grMeterDb, 0.0);
  // The page expects a number here, not a boolean.
  message["sidechain"] = sidechainPresent ? 1 : 0;
  return CompactText(message);
}

std::string BuildSpectrumMessage(double sampleRate, const DisplayCurves& curves)
{
  nlohmann::json message = nlohmann::json::object();
  message["sampleRate"] = sampleRate;
  message["fftSize"] = DisplayAnalyser::kFrameSize;
  message["freqs"] = FiniteCurve(curves.freqs, 0.0);
  message["input"] = FiniteCurve(curves.input, kMeterFloorDb);
  message["output"] = FiniteCurve(curves.output, kMeterFloorDb);
  message["gr"] = FiniteCurve(curves.gr, 0.0);
  return CompactText(message);
}
