// Compares two renders sample by sample: same shape, and no sample further apart than
// `tolerance` times the first file's peak. CI uses it to hold the Windows build's render
// against the Linux build's. Exit 0 when equal within the tolerance, 1 when not, 2 on errors.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// One decoded file: libsndfile's description of its shape and every sample, interleaved frame by
// frame.
struct Render
{
  SF_INFO info{};
  std::vector<double> samples;
};

// Loads the whole file into memory as doubles; false when it cannot be opened or yields fewer
// frames than its header reports.
bool Read(const char* path, Render& render)
{
  // SF_INFO starts zeroed, as libsndfile requires when opening for reading.
  SNDFILE* file = sf_open(path, SFM_READ, &render.info);
  if (!file)
  {
    std::fprintf(stderr, "compare-wav: cannot read %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  render.samples.resize(static_cast<std::size_t>(render.info.frames * render.info.channels));
  const sf_count_t read = sf_readf_double(file, render.samples.data(), render.info.frames);
  sf_close(file);
  return read == render.info.frames;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc < 3 || argc > 4)
  {
    std::fprintf(stderr, "usage: %s reference.wav other.wav [tolerance relative to the peak, default 1e-7]\n", argv[0]);
    return 2;
  }
  // Text that strtod cannot read gives 0, so then any difference at all fails.
  const double tolerance = argc == 4 ? std::strtod(argv[3], nullptr) : 1e-7;
  Render reference, other;
  if (!Read(argv[1], reference) || !Read(argv[2], other))
    return 2;
  // Equal shape also means equal sample counts, so the loop below can index both vectors alike.
  if (reference.info.channels != other.info.channels || reference.info.samplerate != other.info.samplerate ||
      reference.info.frames != other.info.frames)
  {
    std::fprintf(stderr, "compare-wav: shapes differ (%d/%d channels, %d/%d Hz, %lld/%lld frames)\n",
                 reference.info.channels, other.info.channels, reference.info.samplerate, other.info.samplerate,
                 static_cast<long long>(reference.info.frames), static_cast<long long>(other.info.frames));
    return 1;
  }
  double peak = 0.0, difference = 0.0;
  for (std::size_t i = 0; i < reference.samples.size(); ++i)
  {
    if (!std::isfinite(reference.samples[i]) || !std::isfinite(other.samples[i]))
    {
      std::fprintf(stderr, "compare-wav: non-finite sample at %zu\n", i);
      return 1;
    }
    // The peak comes from the reference only, so the tolerance scales with the reference's
    // loudness.
    peak = std::max(peak, std::abs(reference.samples[i]));
    difference = std::max(difference, std::abs(reference.samples[i] - other.samples[i]));
  }
  // Example: a peak of 0.5 and a largest difference of 5e-8 give 1e-7, or -140 dB, which passes
  // the default because only a larger value fails.
  const double relative = peak > 0.0 ? difference / peak : difference;
  std::printf("compare-wav: peak %.9g, largest difference %.3g (%.3g of the peak, %.1f dB)\n", peak, difference,
              relative, relative > 0.0 ? 20.0 * std::log10(relative) : -INFINITY);
  // A silent reference fails even when both files match, since no relative measure exists.
  if (peak == 0.0 || relative > tolerance)
  {
    std::fprintf(stderr, "compare-wav: %s\n", peak == 0.0 ? "the reference is silent" : "renders differ");
    return 1;
  }
  return 0;
}
