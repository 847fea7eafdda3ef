/*
 * Runs ICU regular expressions under one deadline shared by the patterns compiled from the same
 * budget. Both ICU callbacks and firstMatch() ask keepGoing(), so once time is up, running
 * searches stop and later ones return nothing. A compiled regex holds a raw pointer to its budget,
 * which must stay at the same address while the regex is in use.
 */
#include "Plans/RegexBudget.h"

namespace vf {
namespace {

UBool U_CALLCONV onMatchSteps(const void* context, int32_t)
{
    return static_cast<RegexBudget*>(const_cast<void*>(context))->keepGoing();
}

UBool U_CALLCONV onFindProgress(const void* context, int64_t)
{
    return static_cast<RegexBudget*>(const_cast<void*>(context))->keepGoing();
}

} // namespace

bool RegexBudget::keepGoing()
{
    // Once set, the flag stays set and the clock is no longer read.
    if (!m_passed && Clock::now() > m_deadline)
        m_passed = true;
    return !m_passed;
}

RegexBudget::Regex RegexBudget::compiled(const QString& pattern, bool caseInsensitive)
{
    UParseError where {};
    UErrorCode status = U_ZERO_ERROR;
    Regex regex(uregex_open(units(pattern), int32_t(pattern.size()), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0,
                            &where, &status));
    if (U_FAILURE(status))
        return nullptr;
    // Returning false from a callback stops the engine with U_REGEX_STOPPED_BY_CALLER.
    uregex_setMatchCallback(regex.get(), onMatchSteps, this, &status);
    uregex_setFindProgressCallback(regex.get(), onFindProgress, this, &status);
    return U_FAILURE(status) ? nullptr : std::move(regex);
}

std::optional<RegexBudget::Match> RegexBudget::firstMatch(URegularExpression* regex, const QString& text)
{
    // The callbacks fire only every so many steps: a short text would never see a passed deadline.
    if (!regex || !keepGoing())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, units(text), int32_t(text.size()), &status);
    const bool found = U_SUCCESS(status) && uregex_find(regex, 0, &status);
    // A miss, an ICU error and a passed deadline look the same to the caller.
    if (!found || U_FAILURE(status) || m_passed)
        return std::nullopt;
    const int32_t count = uregex_groupCount(regex, &status);
    Match match;
    for (int32_t group = 0; U_SUCCESS(status) && group <= count; ++group) {
        const int32_t start = uregex_start(regex, group, &status);
        const int32_t end = uregex_end(regex, group, &status);
        // Group 0 is the whole match, and a group that took no part gives -1 twice: a(b)?(c) on
        // "ac" yields (0, 2), (-1, -1), (1, 2).
        match.groups.emplace_back(start, end);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    return match;
}

} // namespace vf
