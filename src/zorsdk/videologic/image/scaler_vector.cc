#include "zorsdk/videologic/image/scaler_variant.h"

#if !defined(__x86_64__)

std::span<const veltro::ScalerVariant> veltro::SupportedScalerVariants() { return {&kPlainScaler, 1}; }

#else

#include <immintrin.h>

#include <algorithm>
#include <cstring>

// Two-tap filters stay in 16-bit lanes: (a (1024 - f) + b f) >> 10 equals a + (((b - a) << 6) f >> 16), and the
// second term is one signed high multiply.
//
// A row that is not a whole number of steps ends with a step that overlaps the one before; a row shorter than one step
// is left to the next narrower variant.

namespace veltro {
namespace {

constexpr int kDifferenceShift = 6;
constexpr int kSse2Step = 16;
constexpr int kAvx2Step = 32;

template <class T>
T Read(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline __m128i Load(const void* bytes) { return _mm_loadu_si128(static_cast<const __m128i*>(bytes)); }
inline void Store(void* bytes, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(bytes), value); }
inline __m128i WidenLow(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }
inline __m128i WidenHigh(__m128i bytes) { return _mm_unpackhi_epi8(bytes, _mm_setzero_si128()); }

inline __m128i Linear(__m128i a, __m128i b, __m128i fractions) {
  return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), kDifferenceShift), fractions));
}

inline __m128i EightLinearColumns(const FilterAxis& axis, const uint8_t* source, int x) {
  const int16_t* first = &axis.first[x];
  const auto pair = [&](int i) { return Read<int16_t>(source + first[i]); };
  const __m128i pairs = _mm_setr_epi16(pair(0), pair(1), pair(2), pair(3), pair(4), pair(5), pair(6), pair(7));
  return Linear(_mm_and_si128(pairs, _mm_set1_epi16(0xFF)), _mm_srli_epi16(pairs, 8), Load(&axis.fractions[x]));
}

inline void LinearStep(const FilterAxis& axis, const uint8_t* source, uint8_t* destination, int x) {
  Store(destination + x,
        _mm_packus_epi16(EightLinearColumns(axis, source, x), EightLinearColumns(axis, source, x + 8)));
}

void LinearAcrossSse2(const FilterAxis& axis, const uint8_t* source, uint8_t* destination) {
  const int size = axis.size();
  if (size < kSse2Step) return kPlainScaler.linear.across(axis, source, destination);
  for (int x = 0; x < size; x += kSse2Step) LinearStep(axis, source, destination, std::min(x, size - kSse2Step));
}

void LinearDownSse2(const FilterAxis& axis, int y, const TapRows& rows, uint8_t* destination, int width) {
  if (width < kSse2Step) return kPlainScaler.linear.down(axis, y, rows, destination, width);
  const __m128i fraction = _mm_set1_epi16(axis.fractions[y]);
  for (int next = 0; next < width; next += kSse2Step) {
    const int x = std::min(next, width - kSse2Step);
    const __m128i a = Load(rows[0] + x), b = Load(rows[1] + x);
    Store(destination + x,
          _mm_packus_epi16(Linear(WidenLow(a), WidenLow(b), fraction), Linear(WidenHigh(a), WidenHigh(b), fraction)));
  }
}

// Scales and packs the 32-bit sums of sixteen columns, which sums(0) to sums(3) give four at a time.
template <class Sums>
inline __m128i PackCubic(Sums sums) {
  const auto scaled = [&](int i) { return _mm_srai_epi32(sums(i), kCubicBits); };
  return _mm_packus_epi16(_mm_packs_epi32(scaled(0), scaled(1)), _mm_packs_epi32(scaled(2), scaled(3)));
}

inline __m128i FourCubicColumns(const FilterAxis& axis, const uint8_t* source, int x) {
  const auto taps = [&](int i) { return Read<int32_t>(source + axis.first[x + i]); };
  const __m128i samples = _mm_setr_epi32(taps(0), taps(1), taps(2), taps(3));
  const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(WidenLow(samples), Load(&axis.weights[x])));
  const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(WidenHigh(samples), Load(&axis.weights[x + 2])));
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
}

void CubicAcrossSse2(const FilterAxis& axis, const uint8_t* source, uint8_t* destination) {
  const int size = axis.size();
  if (size < kSse2Step) return kPlainScaler.cubic.across(axis, source, destination);
  for (int next = 0; next < size; next += kSse2Step) {
    const int x = std::min(next, size - kSse2Step);
    Store(destination + x, PackCubic([&](int i) { return FourCubicColumns(axis, source, x + 4 * i); }));
  }
}

// a w0 + b w1 for four columns.
inline __m128i WeighPair(const uint8_t* a, const uint8_t* b, __m128i weights) {
  const __m128i pairs = _mm_unpacklo_epi8(_mm_cvtsi32_si128(Read<int32_t>(a)), _mm_cvtsi32_si128(Read<int32_t>(b)));
  return _mm_madd_epi16(WidenLow(pairs), weights);
}

void CubicDownSse2(const FilterAxis& axis, int y, const TapRows& rows, uint8_t* destination, int width) {
  if (width < kSse2Step) return kPlainScaler.cubic.down(axis, y, rows, destination, width);
  const auto& w = axis.weights[y];
  const __m128i upper = _mm_unpacklo_epi16(_mm_set1_epi16(w[0]), _mm_set1_epi16(w[1]));
  const __m128i lower = _mm_unpacklo_epi16(_mm_set1_epi16(w[2]), _mm_set1_epi16(w[3]));
  for (int next = 0; next < width; next += kSse2Step) {
    const int x = std::min(next, width - kSse2Step);
    Store(destination + x, PackCubic([&](int i) {
            const int at = x + 4 * i;
            return _mm_add_epi32(WeighPair(rows[0] + at, rows[1] + at, upper),
                                 WeighPair(rows[2] + at, rows[3] + at, lower));
          }));
  }
}

[[gnu::target("avx2")]] inline __m256i Load256(const void* bytes) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(bytes));
}

[[gnu::target("avx2")]] inline void StorePacked(void* bytes, __m256i low, __m256i high) {
  _mm256_storeu_si256(static_cast<__m256i*>(bytes), _mm256_packus_epi16(low, high));
}

// Each 16-bit lane of `pairs` holds a in its low byte and b in its high one.
[[gnu::target("avx2")]] inline __m256i LinearPairs(__m256i pairs, __m256i fractions) {
  constexpr int16_t kMinusAPlusB = (1 << kDifferenceShift) << 8 | (-(1 << kDifferenceShift) & 0xFF);
  const __m256i differences = _mm256_maddubs_epi16(pairs, _mm256_set1_epi16(kMinusAPlusB));
  return _mm256_add_epi16(_mm256_and_si256(pairs, _mm256_set1_epi16(0xFF)), _mm256_mulhi_epi16(differences, fractions));
}

[[gnu::target("avx2")]] inline __m256i TwoGroups(const ShuffleBlock& block, const uint8_t* source, int slot) {
  const __m256i windows = _mm256_set_m128i(Load(source + block.windows[slot + 1]), Load(source + block.windows[slot]));
  return LinearPairs(_mm256_shuffle_epi8(windows, Load256(&block.pairs[slot])), Load256(&block.fractions[slot]));
}

[[gnu::target("avx2")]] void LinearAcrossAvx2(const FilterAxis& axis, const uint8_t* source, uint8_t* destination) {
  if (axis.blocks.empty()) return LinearAcrossSse2(axis, source, destination);
  for (const ShuffleBlock& block : axis.blocks) {
    if (block.fits) [[likely]] {
      StorePacked(destination + block.column, TwoGroups(block, source, 0), TwoGroups(block, source, 2));
    } else {
      LinearStep(axis, source, destination, block.column);
      LinearStep(axis, source, destination, block.column + kSse2Step);
    }
  }
}

[[gnu::target("avx2")]] void LinearDownAvx2(const FilterAxis& axis, int y, const TapRows& rows, uint8_t* destination,
                                            int width) {
  if (width < kAvx2Step) return LinearDownSse2(axis, y, rows, destination, width);
  const __m256i fraction = _mm256_set1_epi16(axis.fractions[y]);
  const uint8_t *upper = rows[0], *lower = rows[1];
  for (int next = 0; next < width; next += kAvx2Step) {
    const int x = std::min(next, width - kAvx2Step);
    const __m256i a = Load256(upper + x), b = Load256(lower + x);
    StorePacked(destination + x, LinearPairs(_mm256_unpacklo_epi8(a, b), fraction),
                LinearPairs(_mm256_unpackhi_epi8(a, b), fraction));
  }
}

}  // namespace

std::span<const ScalerVariant> SupportedScalerVariants() {
  static const ScalerVariant kVariants[] = {
      kPlainScaler,
      {"sse2", {LinearAcrossSse2, LinearDownSse2}, {CubicAcrossSse2, CubicDownSse2}},
      {"avx2", {LinearAcrossAvx2, LinearDownAvx2}, {CubicAcrossSse2, CubicDownSse2}},
  };
  return std::span(kVariants).first(__builtin_cpu_supports("avx2") ? 3 : 2);
}

}  // namespace veltro

#endif
