#pragma once

#include "AI/Calendar.h"
#include "AI/SearchFilter.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vf {

// The reading of a typed request.
struct QueryInterpretation {
    enum class Source { rules, rulesAndModel };
    static QString rawValue(Source source);

    SearchFilter filter;
    Source source = Source::rules;
    // The words no rule used, in the order of the request.
    QStringList unrecognized;

    friend bool operator==(const QueryInterpretation&, const QueryInterpretation&) = default;
};

// Turns a request in plain English into a search filter.
namespace QueryInterpreter {

// By rules only. Pure, any thread, never fails.
QueryInterpretation parse(const QString& text, const QDateTime& now = QDateTime::currentDateTime(),
                          const Calendar& calendar = Calendar::current());

// The rule reading, completed by a language model when one is available (none is, here).
QCoro::Task<QueryInterpretation> interpret(QString text, QDateTime now = QDateTime::currentDateTime(),
                                           Calendar calendar = Calendar::current(), bool allowModel = true,
                                           double timeout = 6);

} // namespace QueryInterpreter

} // namespace vf
