/*
 * Converts runs of floats to half-precision bit patterns and back, by integer arithmetic on the
 * bits or eight at a time with F16C instructions. encode and decode ask hasF16C and send the whole
 * run down one path. Where the build is not for x86, the F16C functions forward to the portable
 * ones, so callers link either way.
 */
#include "AI/Half.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VF_HALF_X86 1
#endif

namespace vf::Half {

namespace {

// Binary32 to binary16, round to nearest with ties to even; overflow gives infinity, NaN stays
// NaN (quietened, its top payload bits kept), as the F16C instruction does.
std::uint16_t toHalf(float value) noexcept
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent == 0xFF) {
        if (mantissa == 0)
            return sign | 0x7C00u;
        // The quiet bit in 0x7E00 keeps a NaN whose payload lies only in the 13 dropped bits from
        // turning into infinity.
        return std::uint16_t(sign | 0x7E00u | (mantissa >> 13));
    }
    const int unbiased = int(exponent) - 127;
    // Catches 2^16 and above. Values from 65520 up to 65536 pass this test and reach infinity
    // through the rounding carry below.
    if (unbiased > 15)
        return sign | 0x7C00u;
    if (unbiased >= -14) {
        // Normal half: 10 mantissa bits, round the 13 dropped ones.
        std::uint32_t half = (std::uint32_t(unbiased + 15) << 10) | (mantissa >> 13);
        // A rest of 0x1000 is an exact tie: 1 + 2^-11 sits on the even 0x3C00 and stays, while 1 +
        // 3 × 2^-11 sits on the odd 0x3C01 and goes up to 0x3C02.
        const std::uint32_t rest = mantissa & 0x1FFFu;
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
            ++half;   // may carry into the exponent, up to infinity: still right
        return std::uint16_t(sign | half);
    }
    if (unbiased < -25)
        return sign;   // below half of the smallest subnormal: zero
    // Subnormal half: value = m × 2^-24 with the implicit bit made explicit.
    mantissa |= 0x800000u;
    // For 2^-24 unbiased is -24 and the shift 23, so 0x800000 becomes 1, the smallest subnormal.
    const int shift = -unbiased - 14 + 13;   // 14 .. 24
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    // A carry out of 0x3FF gives 0x400, which is already the pattern of the smallest normal half,
    // so no special case is needed.
    if (rest > halfway || (rest == halfway && (half & 1u)))
        ++half;
    return std::uint16_t(sign | half);
}

float toFloat(std::uint16_t half) noexcept
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa ? (0x400000u | (mantissa << 13)) : 0u);
    } else if (exponent != 0) {
        // 112 is the difference of the exponent biases, 127 - 15: 0x3C00 has exponent 15, which
        // becomes 127, giving 1.0.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise.
        int e = -1;
        // Shifts until the leading one reaches the implicit bit; the zero case above guarantees
        // that there is one. 0x0001 takes ten shifts, e ends at 9 and the exponent is 103, meaning
        // 2^-24.
        do {
            ++e;
            mantissa <<= 1;
        } while ((mantissa & 0x400u) == 0);
        bits = sign | (std::uint32_t(112 - e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

} // namespace

bool hasF16C() noexcept
{
#ifdef VF_HALF_X86
    // Both features are needed, as the vector functions are compiled for AVX too. The static keeps
    // the answer after the first call.
    static const bool has = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    return has;
#else
    return false;
#endif
}

void encodePortable(std::span<const float> values, std::uint16_t* destination) noexcept
{
    for (std::size_t i = 0; i < values.size(); ++i)
        destination[i] = toHalf(values[i]);
}

void decodePortable(std::span<const std::uint16_t> halves, float* destination) noexcept
{
    for (std::size_t i = 0; i < halves.size(); ++i)
        destination[i] = toFloat(halves[i]);
}

#ifdef VF_HALF_X86
// The attribute enables these instructions for this function alone, so the rest of the program can
// be built for processors without them. Calling it on such a processor may end in an illegal
// instruction.
__attribute__((target("avx,f16c"))) void encodeF16C(std::span<const float> values, std::uint16_t* destination) noexcept
{
    std::size_t i = 0;
    // Loads and stores are the unaligned kind, so neither buffer needs special alignment. Of 19
    // values, two rounds take 16 and the loop below takes 3.
    for (; i + 8 <= values.size(); i += 8) {
        const __m256 in = _mm256_loadu_ps(values.data() + i);
        const __m128i out = _mm256_cvtps_ph(in, _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), out);
    }
    for (; i < values.size(); ++i) {
        const __m128 in = _mm_set_ss(values[i]);
        destination[i] = std::uint16_t(_mm_extract_epi16(_mm_cvtps_ph(in, _MM_FROUND_TO_NEAREST_INT), 0));
    }
}

__attribute__((target("avx,f16c"))) void decodeF16C(std::span<const std::uint16_t> halves, float* destination) noexcept
{
    std::size_t i = 0;
    for (; i + 8 <= halves.size(); i += 8) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves.data() + i));
        _mm256_storeu_ps(destination + i, _mm256_cvtph_ps(in));
    }
    // The last values, seven at most, go singly, so nothing is read or written past the end of
    // either buffer.
    for (; i < halves.size(); ++i)
        destination[i] = _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(halves[i])));
}
#else
void encodeF16C(std::span<const float> values, std::uint16_t* destination) noexcept
{
    encodePortable(values, destination);
}

void decodeF16C(std::span<const std::uint16_t> halves, float* destination) noexcept
{
    decodePortable(halves, destination);
}
#endif

std::vector<std::uint16_t> encode(std::span<const float> values)
{
    std::vector<std::uint16_t> out(values.size());
    if (values.empty())
        return out;
    if (hasF16C())
        encodeF16C(values, out.data());
    else
        encodePortable(values, out.data());
    return out;
}

void decode(std::span<const std::uint16_t> halves, float* destination)
{
    // A null destination is ignored like an empty run; any other must have room for halves.size()
    // floats, which is not checked here.
    if (halves.empty() || !destination)
        return;
    if (hasF16C())
        decodeF16C(halves, destination);
    else
        decodePortable(halves, destination);
}

} // namespace vf::Half
