// The wide scan of fixed fields: four fields of 7 fraction digits a step,
// for processors with AVX2.
#include "core/numbers.h"

#if EIGSPAN_FIXED_FIELDS_AVX2
#include <immintrin.h>

namespace eigspan::detail {

namespace {
// The test of one field and its separator, as scan_fixed_run has it.
struct FieldTest {
  __m128i one;
  __m128i other;
  __m128i digit;
  __m128i zeros;
  __m128i nines;
  unsigned free;

  [[gnu::target("avx2")]] bool holds(__m128i x) const {
    const __m128i d = _mm_sub_epi8(x, zeros);
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nines), d);
    const __m128i good = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                      _mm_or_si128(_mm_cmpeq_epi8(x, one), _mm_cmpeq_epi8(x, other)));
    return (static_cast<unsigned>(_mm_movemask_epi8(good)) | free) == 0xFFFFu;
  }
};

// Two tested fields, one in each half: per half, the minus sign's bit, the
// mantissa (its eight digits) and the signed decimal exponent, in dwords 0,
// 1 and 3.
[[gnu::target("avx2")]] __m256i field_pair(__m256i x) {
  const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
  // Bytes: blank, blank or minus, digit, point, seven digits, E, sign, two
  // digits, separator. Pairs of bytes to 16 bits, then to 32 bits: the
  // first digit, digits 2 to 5, digits 6 to 8, the exponent's magnitude.
  const __m256i pairs =
      _mm256_maddubs_epi16(d, _mm256_setr_epi8(0, 0, 1, 0, 10, 1, 10, 1, 10, 1, 1, 0, 0, 10, 1, 0, 0, 0, 1, 0,
                                               10, 1, 10, 1, 10, 1, 1, 0, 0, 10, 1, 0));
  const __m256i parts =
      _mm256_madd_epi16(pairs, _mm256_setr_epi16(0, 1, 100, 1, 10, 1, 1, 1, 0, 1, 100, 1, 10, 1, 1, 1));
  __m256i m = _mm256_mullo_epi32(parts, _mm256_setr_epi32(10000000, 1000, 1, 0, 10000000, 1000, 1, 0));
  m = _mm256_add_epi32(m, _mm256_shuffle_epi32(m, 0xB1));
  m = _mm256_add_epi32(m, _mm256_shuffle_epi32(m, 0x4E));
  // '-' bytes: the number's sign in byte 1 (dword 0), the exponent's in
  // byte 12 (dword 3).
  const __m256i minus = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-'));
  const __m256i sign_bit = _mm256_and_si256(_mm256_slli_epi32(minus, 16), _mm256_set1_epi32(INT32_MIN));
  const __m256i exponent =
      _mm256_sign_epi32(parts, _mm256_or_si256(_mm256_slli_epi32(minus, 24), _mm256_set1_epi32(1)));
  return _mm256_blend_epi32(_mm256_blend_epi32(m, sign_bit, 0x11), exponent, 0x88);
}
}  // namespace

[[gnu::target("avx2")]] FixedFields scan_fixed_run_avx2(const char* p, float* out, std::size_t max) {
  const FixedFieldPattern& pattern = kFixedFieldPatterns[7];
  const FieldTest test{_mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.one)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.other)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.digit)),
                       _mm_set1_epi8('0'),
                       _mm_set1_epi8(9),
                       pattern.free};
  std::size_t n = 0;
  // Each field is loaded only once the one before it has passed, which
  // places its bytes before the end of the text.
  for (; max - n >= 4; n += 4, p += 60) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (!test.holds(x0)) break;
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 15));
    if (!test.holds(x1)) break;
    const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 30));
    if (!test.holds(x2)) break;
    const __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 45));
    if (!test.holds(x3)) break;
    const __m256i a = field_pair(_mm256_inserti128_si256(_mm256_castsi128_si256(x0), x1, 1));
    const __m256i b = field_pair(_mm256_inserti128_si256(_mm256_castsi128_si256(x2), x3, 1));
    // [sign bits 0 to 3, mantissas 0 to 3] and [..., exponents 0 to 3].
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i ms = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi32(a, b), order);
    const __m256i es = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi32(a, b), order);
    // kScales[e10 + 22], e10 = exponent - 7, within 0 to 44: else the
    // scalar steps decide.
    const __m128i index = _mm_add_epi32(_mm256_extracti128_si256(es, 1), _mm_set1_epi32(15));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_min_epu32(index, _mm_set1_epi32(44)), index)) != 0xFFFF) break;
    // The product of scan_fixed_run, for four fields; any of them within
    // four units of a single-precision midpoint goes to the scalar steps.
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d scaled =
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ms, 1)),
                      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kScales, index, all, 8));
    const __m256i low =
        _mm256_sub_epi32(_mm256_and_si256(_mm256_castpd_si256(scaled), _mm256_set1_epi64x(0x1FFFFFFF)),
                         _mm256_set1_epi32(0x10000000 - 4));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_min_epu32(low, _mm256_set1_epi32(8)), low)) != 0)
      break;
    const __m128 v = _mm_xor_ps(_mm256_cvtpd_ps(scaled), _mm_castsi128_ps(_mm256_castsi256_si128(ms)));
    _mm_storeu_ps(out + n, v);
  }
  // A line's end, where wrapped rows end every few fields: no field
  // begins there.
  if (*p == '\n') return {n, p};
  const FixedFields rest = scan_fixed_run(p, 7, out + n, max - n);
  return {n + rest.count, rest.end};
}

}  // namespace eigspan::detail
#endif
