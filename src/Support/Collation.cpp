#include "Support/Collation.h"

#include <QCollator>
#include <QLocale>

#include <atomic>

namespace vf::Collation {

namespace {

std::atomic<std::uint64_t> made {0};

QCollator& threadCollator()
{
    // QCollator is reentrant, not thread-safe: one per thread.
    thread_local QCollator collator = [] {
        // Qt's collator for the C locale (a bare machine, CI) is a plain comparison without a
        // numeric mode; the root order of English stands in for it.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

} // namespace

int localizedStandardCompare(const QString& a, const QString& b)
{
    return threadCollator().compare(a, b);
}

QCollatorSortKey sortKey(const QString& text)
{
    made.fetch_add(1, std::memory_order_relaxed);
    return threadCollator().sortKey(text);
}

std::uint64_t keysMade() noexcept
{
    return made.load(std::memory_order_relaxed);
}

} // namespace vf::Collation
