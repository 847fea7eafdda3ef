#pragma once

#include <QString>

#include <unicode/uregex.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vf {

// One steady-clock deadline shared by every ICU regular expression of a call. Both engine
// callbacks watch it: the match one catches backtracking inside one attempt, the find one the
// stretches between attempts (a step limit alone would not be a time). Once it has passed it
// stays passed, so a later pattern of the same call stops before it starts.
class RegexBudget {
public:
    using Clock = std::chrono::steady_clock;

    struct Closer {
        void operator()(URegularExpression* regex) const { uregex_close(regex); }
    };
    using Regex = std::unique_ptr<URegularExpression, Closer>;

    explicit RegexBudget(Clock::duration limit)
        : m_deadline(Clock::now() + limit)
    {
    }
    // The callbacks hold this object's address.
    RegexBudget(const RegexBudget&) = delete;
    RegexBudget& operator=(const RegexBudget&) = delete;

    bool keepGoing();
    bool passed() const { return m_passed; }

    // Compiled with both callbacks on this budget; none when the pattern does not compile.
    Regex compiled(const QString& pattern, bool caseInsensitive);

    // The first match of `regex` in `text`, each group's range as UTF-16 offsets (-1 when the
    // group took no part); none for no match, and for a match the budget stopped.
    struct Match {
        std::vector<std::pair<qsizetype, qsizetype>> groups;
    };
    std::optional<Match> firstMatch(URegularExpression* regex, const QString& text);

    static const UChar* units(const QString& text) { return reinterpret_cast<const UChar*>(text.utf16()); }

private:
    Clock::time_point m_deadline;
    bool m_passed = false;
};

} // namespace vf
