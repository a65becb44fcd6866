/*
 * Makes test sounds and pictures and measures what became of them. Sounds are generated as 16-bit
 * samples, stored as WAV files or read from them, and judged by loudness, by the strength of one
 * pitch or by the pitch found. Pictures are computed from an index alone, so a test can make the
 * same one again and compare it with a received one through Psnr.
 */
#include "tests/support/media.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "tests/support/files.h"

namespace veltro::test {
namespace {

constexpr double kTurn = 2 * std::numbers::pi;
constexpr uint32_t kWavHeaderSize = 44;

// Multiplies before dividing, so that lengths under a second count, and rounds down: 40 ms at
// 48000 is 1920 frames, 10 ms at 11025 is 110.
size_t Frames(kl::Milliseconds length, uint32_t rate) { return static_cast<size_t>(length.count()) * rate / 1000; }

// Crossed waves over the unit square, each a product of one factor for the column and one for the row.
void PaintPlane(CBIBuffer& out, int width, int height, double time, double detail) {
  struct Wave {
    double across, down, amplitude;
  };
  // The amplitudes add up to 89, so each byte lies between 39 and 217 around the middle of 128,
  // and the cast to uint8_t cannot wrap.
  constexpr Wave kWaves[] = {{1.5, 1, 50}, {7, 5, 25}, {19, 13, 14}};
  const auto columns = static_cast<size_t>(width);
  std::vector<double> across;
  for (const Wave& wave : kWaves) {
    for (int x = 0; x < width; ++x) {
      // Positions are pixel centres as a share of the width, which makes the scene the same at
      // every size. The factors of one wave for all columns lie together, followed by those of the
      // next wave; hence the steps of `columns` in the sum below.
      across.push_back(wave.amplitude * std::sin(kTurn * (wave.across * detail * (x + 0.5) / width + time)));
    }
  }
  for (int y = 0; y < height; ++y) {
    double down[std::size(kWaves)];
    for (size_t i = 0; i < std::size(kWaves); ++i) {
      down[i] = std::cos(kTurn * (kWaves[i].down * detail * (y + 0.5) / height - time / 3));
    }
    const double* column = across.data();
    for (size_t x = 0; x < columns; ++x, ++column) {
      out.push_back(
          static_cast<uint8_t>(128 + column[0] * down[0] + column[columns] * down[1] + column[2 * columns] * down[2]));
    }
  }
}

}  // namespace

// Samples are divided by channels first: 96000 stereo samples at 48000 are 48000 frames, or 1000
// ms.
kl::Milliseconds Sound::duration() const { return kl::Milliseconds(samples.size() / channels * 1000 / rate); }

Sound Sound::Tail(kl::Milliseconds length) const {
  // Counted in whole frames, so that the tail of interleaved sound still begins with the first
  // channel.
  const auto count = static_cast<ptrdiff_t>(std::min(samples.size(), Frames(length, rate) * channels));
  return {rate, channels, {samples.end() - count, samples.end()}};
}

Sound Sound::Channel(uint32_t index) const {
  Sound mono{rate, 1};
  // Channel 1 of a stereo sound takes samples 1, 3, 5 and so on.
  for (size_t i = index; i < samples.size(); i += channels) mono.samples.push_back(samples[i]);
  return mono;
}

Sound Tone(double pitch, kl::Milliseconds length, double amplitude, uint32_t rate, uint32_t channels) {
  Sound sound{rate, channels};
  for (size_t i = 0; i < Frames(length, rate); ++i) {
    const double value = amplitude * std::sin(kTurn * pitch * static_cast<double>(i) / rate);
    // One value is repeated for each channel, which keeps the channels identical.
    sound.samples.insert(sound.samples.end(), channels, static_cast<int16_t>(value));
  }
  return sound;
}

Sound Noise(kl::Milliseconds length, int amplitude, uint32_t rate, uint32_t seed) {
  std::mt19937 random(seed);
  // Both bounds are included, and the fixed seed makes the noise repeatable.
  std::uniform_int_distribution<int> value(-amplitude, amplitude);
  Sound sound{rate, 1, std::vector<int16_t>(Frames(length, rate))};
  for (int16_t& sample : sound.samples) sample = static_cast<int16_t>(value(random));
  return sound;
}

double Rms(const Sound& sound) {
  double energy = 0;
  for (const double sample : sound.samples) energy += sample * sample;
  return sound.samples.empty() ? 0 : std::sqrt(energy / static_cast<double>(sound.samples.size()));
}

// Correlates each 40 ms stretch with a rotating complex probe and takes the magnitude, so the
// tone's phase does not matter. A remainder shorter than a stretch is left out, and a sound
// without one full stretch gives 0.
double ToneAmplitude(const Sound& sound, double pitch) {
  const std::vector<int16_t> mono = sound.Channel(0).samples;
  const size_t length = Frames(40ms, sound.rate);
  std::vector<std::complex<double>> probe;  // under a Hann window, whose mean is a half
  for (double i = 0; probe.size() < length; ++i) {
    const double window = 0.5 - 0.5 * std::cos(kTurn * i / static_cast<double>(length));
    // The factor 4 undoes two halvings: a real sine of amplitude A correlates to A/2, and the
    // window's mean halves that again, so the sum comes out as A.
    probe.push_back(std::polar(4 * window / static_cast<double>(length), kTurn * pitch * i / sound.rate));
  }
  double sum = 0;
  const size_t stretches = mono.size() / length;
  for (size_t stretch = 0; stretch < stretches; ++stretch) {
    std::complex<double> product;
    for (size_t i = 0; i < length; ++i) product += probe[i] * static_cast<double>(mono[stretch * length + i]);
    sum += std::abs(product);
  }
  return stretches == 0 ? 0 : sum / static_cast<double>(stretches);
}

// Times the upward crossings of zero and turns the median period into a pitch. With fewer than two
// crossings there is no period, and the result is 0.
double MeasurePitch(const Sound& sound) {
  const Sound mono = sound.Channel(0);
  // Half the loudness, but at least 8, so that faint noise in near silence does not arm the
  // search.
  const double threshold = std::max(Rms(mono) / 2, 8.0);
  std::vector<double> periods;
  double last_crossing = -1;
  bool armed = false;  // by a real trough, so that noise around zero crosses nothing
  for (size_t i = 1; i < mono.samples.size(); ++i) {
    const double before = mono.samples[i - 1];
    const double now = mono.samples[i];
    armed = armed || before < -threshold;
    if (!armed || before >= 0 || now < 0) continue;
    // Places the crossing between the two samples on a straight line: -30 at 4 and 10 at 5 cross
    // at 5 - 10/40 = 4.75. Whole samples would be too coarse for high pitches.
    const double crossing = static_cast<double>(i) - now / (now - before);
    if (last_crossing >= 0) periods.push_back(crossing - last_crossing);
    last_crossing = crossing;
    armed = false;
  }
  if (periods.empty()) return 0;
  std::ranges::sort(periods);
  // The median shrugs off a few odd periods, as around a skip. A period of 48 samples at 48000 is
  // 1000 Hz.
  return sound.rate / periods[periods.size() / 2];
}

void WriteWav(const std::filesystem::path& file, const Sound& sound) {
  const auto bytes = static_cast<uint32_t>(2 * sound.samples.size());
  CBIPack pack;
  pack.AddBuf(AsBytes("RIFF"));
  // RIFF counts what follows its first 8 bytes: the other 36 of the header and the samples.
  pack.Adduint32(kWavHeaderSize - 8 + bytes, kLittleEndian);
  pack.AddBuf(AsBytes("WAVEfmt "));
  pack.Adduint32(16, kLittleEndian);  // the size of the format
  pack.Adduint16(1, kLittleEndian);   // PCM
  pack.Adduint16(static_cast<uint16_t>(sound.channels), kLittleEndian);
  pack.Adduint32(sound.rate, kLittleEndian);
  pack.Adduint32(2 * sound.rate * sound.channels, kLittleEndian);
  pack.Adduint16(static_cast<uint16_t>(2 * sound.channels), kLittleEndian);
  pack.Adduint16(16, kLittleEndian);  // bits
  pack.AddBuf(AsBytes("data"));
  pack.Adduint32(bytes, kLittleEndian);
  for (const int16_t sample : sound.samples) pack.Adduint16(static_cast<uint16_t>(sample), kLittleEndian);
  WriteFile(file, AsText(pack.bytes()));
}

Sound ReadWav(const std::filesystem::path& file) {
  const std::string content = ReadFile(file);
  // Only the layout that WriteWav makes is read, with the data chunk right at 36. The size is
  // checked first, since substr throws when it starts past the end.
  if (content.size() < kWavHeaderSize || content.substr(36, 4) != "data" || content[34] != 16) return {};
  const ByteSpan bytes = AsBytes(content);
  Sound sound{LoadInteger<uint32_t>(&bytes[24], kLittleEndian), LoadInteger<uint16_t>(&bytes[22], kLittleEndian)};
  // The count comes from the file's length, not from the header's size field, which may lag behind
  // while the file grows. An incomplete last frame is dropped: 10 bytes of stereo are 5 samples,
  // of which 4 are kept.
  sound.samples.resize((bytes.size() - kWavHeaderSize) / 2 / sound.channels * sound.channels);
  const uint8_t* at = bytes.data() + kWavHeaderSize;
  for (int16_t& sample : sound.samples) {
    sample = static_cast<int16_t>(at[0] | at[1] << 8);
    at += 2;
  }
  return sound;
}

CBIBuffer MovingPicture(int width, int height, int index) {
  const double time = index / 23.0;
  CBIBuffer picture;
  PaintPlane(picture, width, height, time, 1);
  // I420 holds both chroma planes at half size, rounded up so that odd sizes are covered: 5 by 3
  // pixels have 3 by 2. They vary more slowly than the luma.
  PaintPlane(picture, (width + 1) / 2, (height + 1) / 2, time / 2, 0.25);
  PaintPlane(picture, (width + 1) / 2, (height + 1) / 2, 0.3 - time / 3, 0.2);
  return picture;
}

double Psnr(ByteSpan a, ByteSpan b) {
  if (a.size() != b.size() || a.empty()) return 0;
  int64_t error = 0;
  for (const uint8_t *x = a.data(), *y = b.data(), *end = x + a.size(); x != end; ++x, ++y)
    error += (*x - *y) * (*x - *y);
  // Equal inputs are answered apart, as their error of 0 would be divided by. A difference of 1 in
  // every byte gives about 48 dB.
  return error == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / static_cast<double>(error));
}

}  // namespace veltro::test
