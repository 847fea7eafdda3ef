#pragma once

#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace vf {

// A name pattern with a time budget, shared by a query and its copies and read by all threads of
// one search at once.
class NameRegex {
public:
    static constexpr int kMaximumLength = 500;
    static constexpr double kDefaultBudget = 4.0;

    // None when the pattern is longer than 500 characters or does not compile.
    static std::shared_ptr<const NameRegex> make(const QString& pattern, bool caseSensitive,
                                                 double budget = kDefaultBudget);

    bool matches(const QString& name) const;
    const QString& pattern() const noexcept { return m_pattern; }
    std::chrono::steady_clock::time_point deadline() const noexcept { return m_deadline; }

    // Names whose match was abandoned, process-wide; it only grows.
    static std::int64_t namesGivenUp() noexcept { return s_namesGivenUp.load(std::memory_order_relaxed); }

private:
    NameRegex() = default;

    QString m_pattern;
    QRegularExpression m_expression;
    std::chrono::steady_clock::time_point m_deadline;
    static std::atomic<std::int64_t> s_namesGivenUp;
};

} // namespace vf
