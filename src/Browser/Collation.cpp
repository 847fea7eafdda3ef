#include "Browser/Collation.h"

#include <QCollator>

namespace vf::Collation {

namespace {

QCollator& threadCollator()
{
    // QCollator is reentrant, not thread-safe: one per thread.
    thread_local QCollator collator = [] {
        QCollator c;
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

} // namespace vf::Collation
