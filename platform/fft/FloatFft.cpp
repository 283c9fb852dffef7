#include "platform/fft/FloatFft.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
bool IsSupportedSize(int n) { return n >= 2 && n <= kFftMaxSize && (n & (n - 1)) == 0; }

// exp(-2*pi*i*k/kFftMaxSize) for k < kFftMaxSize / 2; an n-point transform reads
// every (kFftMaxSize / n)-th entry. Computed in double, stored in float.
const std::vector<std::complex<float>>& Twiddles()
{
  static const std::vector<std::complex<float>> table = [] {
    std::vector<std::complex<float>> t(kFftMaxSize / 2);
    for (int k = 0; k < kFftMaxSize / 2; ++k)
    {
      const double angle = -2.0 * std::numbers::pi * k / kFftMaxSize;
      t[static_cast<std::size_t>(k)] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    return t;
  }();
  return table;
}
} // namespace

void FftSetUp() { Twiddles(); }

// Radix-2 decimation in frequency: natural-order input, bit-reversed output,
// so no reordering pass is spent here.
void FftTransform(std::complex<float>* data, int n)
{
  if (data == nullptr || !IsSupportedSize(n))
    return;
  const auto& twiddles = Twiddles();
  for (int span = n / 2, stride = kFftMaxSize / n; span >= 1; span /= 2, stride *= 2)
  {
    for (int start = 0; start < n; start += 2 * span)
    {
      for (int j = 0; j < span; ++j)
      {
        std::complex<float>& a = data[start + j];
        std::complex<float>& b = data[start + j + span];
        const std::complex<float> sum = a + b;
        const std::complex<float> diff = a - b;
        a = sum;
        b = diff * twiddles[static_cast<std::size_t>(j * stride)];
      }
    }
  }
}

int FftOutputOrder(int n, int k)
{
  if (!IsSupportedSize(n) || k < 0 || k >= n)
    return -1;
  int reversed = 0;
  for (int bit = n >> 1; bit > 0; bit >>= 1, k >>= 1)
    reversed = (reversed << 1) | (k & 1);
  return reversed;
}
