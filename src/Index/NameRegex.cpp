#include "Index/NameRegex.h"

namespace vf {

std::atomic<std::int64_t> NameRegex::s_namesGivenUp{0};

namespace {

// PCRE2 cannot stop a match by time; its match limit stops a runaway one instead. The default
// (10,000,000) runs 25-45 ms on a catastrophic pattern, past the 0.02 s a name may take; a fifth
// of it ends such a match within a few milliseconds, while no sane pattern on a name comes close.
constexpr auto kLimitPrefix = "(*LIMIT_MATCH=2000000)";

} // namespace

std::shared_ptr<const NameRegex> NameRegex::make(const QString& pattern, bool caseSensitive, double budget)
{
    const QString composed = pattern.normalized(QString::NormalizationForm_C);
    if (composed.size() > kMaximumLength)
        return nullptr;
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression expression(QLatin1String(kLimitPrefix) + composed, options);
    if (!expression.isValid())
        return nullptr;
    // Compiled (and JIT-compiled) now, so that the search threads only read it.
    expression.optimize();
    std::shared_ptr<NameRegex> made(new NameRegex);
    made->m_pattern = composed;
    made->m_expression = std::move(expression);
    const auto span = std::chrono::duration<double>(budget < 0 ? 0 : budget);
    made->m_deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
    return made;
}

bool NameRegex::matches(const QString& name) const
{
    if (std::chrono::steady_clock::now() > m_deadline) {
        s_namesGivenUp.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const QRegularExpressionMatch match = m_expression.match(name.normalized(QString::NormalizationForm_C));
    // A match stopped by the limit is invalid, not a miss: the caller must hear it was left out.
    if (!match.isValid()) {
        s_namesGivenUp.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return match.hasMatch();
}

} // namespace vf
