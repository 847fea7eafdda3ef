/*
 * Finds a lower-case needle in text without regard to ASCII case. find() sends the edge cases to
 * findScalar() and the rest to a finder chosen once from what the CPU supports. The vector finders
 * test a block of start positions at a time by the needle's first and last bytes, confirm each
 * candidate with verify(), and leave the tail too short for a block to findScalar().
 */
#include "Index/NameScan.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vf::NameScan {

namespace {

// Only A to Z change, so the bytes of a multi-byte UTF-8 character pass through untouched and must
// match exactly.
inline unsigned char lower(unsigned char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Asked only about needle bytes, which are lower case already, so capitals need no test.
inline bool isLetter(unsigned char c) noexcept
{
    return c >= 'a' && c <= 'z';
}

// Reads needle.size() bytes from at without a bounds check, so the caller must make sure they lie
// inside the text. Only the text is lowered; a capital in the needle could never match.
inline bool verify(const char* at, std::string_view needle) noexcept
{
    for (std::size_t k = 0; k < needle.size(); ++k)
        if (lower(static_cast<unsigned char>(at[k])) != static_cast<unsigned char>(needle[k]))
            return false;
    return true;
}

#if defined(__x86_64__)
// Candidates are positions whose first and last bytes agree with the needle's (a letter's case
// bit is set before comparing); each is then verified. One body for both widths.
#define VF_NAME_SCAN_BODY(Vector, Width, load, orBits, equal, both, mask, splat)                          \
    const std::size_t m = needle.size();                                                                  \
    const std::size_t last = text.size() - m;                                                             \
    const auto first = static_cast<unsigned char>(needle.front());                                        \
    const auto end = static_cast<unsigned char>(needle.back());                                           \
    const Vector wantFirst = splat(static_cast<char>(first));                                             \
    const Vector wantLast = splat(static_cast<char>(end));                                                \
    const Vector caseFirst = splat(static_cast<char>(isLetter(first) ? 0x20 : 0));                        \
    const Vector caseLast = splat(static_cast<char>(isLetter(end) ? 0x20 : 0));                           \
    const char* data = text.data();                                                                       \
    std::size_t i = from;                                                                                 \
    for (; i + Width <= last + 1; i += Width) {                                                           \
        const Vector a = orBits(load(reinterpret_cast<const Vector*>(data + i)), caseFirst);              \
        const Vector b = orBits(load(reinterpret_cast<const Vector*>(data + i + m - 1)), caseLast);       \
        auto bits = static_cast<std::uint32_t>(mask(both(equal(a, wantFirst), equal(b, wantLast))));      \
        while (bits) {                                                                                    \
            const int k = __builtin_ctz(bits);                                                            \
            if (verify(data + i + k, needle))                                                             \
                return i + static_cast<std::size_t>(k);                                                   \
            bits &= bits - 1;                                                                             \
        }                                                                                                 \
    }                                                                                                     \
    return findScalar(text, i, needle);

// The attribute allows AVX2 instructions in this function alone, so it must be called only after
// the CPU check in choose().
__attribute__((target("avx2"))) std::size_t findAvx2(std::string_view text, std::size_t from, std::string_view needle) noexcept
{
    // Needs a non-empty needle no longer than the text, or the unsigned subtraction for the last
    // start would wrap. The loop bound keeps the second load inside the text: with 99 bytes and a
    // needle of 5 the last start is 94, so blocks begin at 0 and 32, and findScalar() goes on from
    // 64.
    VF_NAME_SCAN_BODY(__m256i, 32, _mm256_loadu_si256, _mm256_or_si256, _mm256_cmpeq_epi8, _mm256_and_si256,
                      _mm256_movemask_epi8, _mm256_set1_epi8)
}

// SSE2 belongs to every x86-64 CPU, so this needs neither a target attribute nor a check.
std::size_t findSse2(std::string_view text, std::size_t from, std::string_view needle) noexcept
{
    VF_NAME_SCAN_BODY(__m128i, 16, _mm_loadu_si128, _mm_or_si128, _mm_cmpeq_epi8, _mm_and_si128, _mm_movemask_epi8,
                      _mm_set1_epi8)
}
#undef VF_NAME_SCAN_BODY
#endif

using Finder = std::size_t (*)(std::string_view, std::size_t, std::string_view) noexcept;

struct Chosen {
    Finder finder;
    const char* name;
};

Chosen choose() noexcept
{
#if defined(__x86_64__)
    // Fills in the CPU data that the next call reads, in case this runs before the runtime's own
    // start-up code has done so.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return {findAvx2, "avx2"};
    return {findSse2, "sse2"};
#else
    return {findScalar, "scalar"};
#endif
}

const Chosen& chosen() noexcept
{
    // A function-local static runs choose() once, even when several threads make the first call
    // together.
    static const Chosen made = choose();
    return made;
}

} // namespace

std::size_t findScalar(std::string_view text, std::size_t from, std::string_view needle) noexcept
{
    // An empty needle matches right where the search starts, the end of the text included: in
    // "abc", from 3 gives 3 and from 4 gives npos.
    if (needle.empty())
        return from <= text.size() ? from : std::string_view::npos;
    if (text.size() < needle.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (verify(text.data() + i, needle))
            return i;
    return std::string_view::npos;
}

std::size_t find(std::string_view text, std::size_t from, std::string_view needle) noexcept
{
    // Keeps from the vector finders what they cannot take. The size test must stand before the
    // subtraction, which would otherwise wrap. With 10 bytes of text and a needle of 4, from 6 is
    // the last start that goes on to the chosen finder.
    if (needle.empty() || text.size() < needle.size() || from > text.size() - needle.size())
        return findScalar(text, from, needle);
    return chosen().finder(text, from, needle);
}

const char* instructions() noexcept
{
    // Makes the choice if no search has done so yet.
    return chosen().name;
}

} // namespace vf::NameScan
