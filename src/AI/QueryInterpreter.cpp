#include "AI/QueryInterpreter.h"

#include "AI/Parser.h"

namespace vf {

QString QueryInterpretation::rawValue(Source source)
{
    return source == Source::rules ? QStringLiteral("rules") : QStringLiteral("rulesAndModel");
}

namespace QueryInterpreter {

QueryInterpretation parse(const QString& text, const QDateTime& now, const Calendar& calendar)
{
    Parser parser(text, Dates{now, calendar});
    parser.operators();
    parser.sizes();
    parser.relativeDates();
    parser.calendarDates();
    parser.kindsPass();
    parser.names();
    parser.content();
    parser.quoted();
    parser.collectLeftovers();
    QueryInterpretation interpretation;
    interpretation.filter = parser.filter;
    interpretation.filter.keywords = parser.leftovers;
    interpretation.source = QueryInterpretation::Source::rules;
    interpretation.unrecognized = parser.leftovers;
    return interpretation;
}

QCoro::Task<QueryInterpretation> interpret(QString text, QDateTime now, Calendar calendar, bool allowModel,
                                           double timeout)
{
    // No language model runs on this system: the rule reading is the whole answer.
    Q_UNUSED(allowModel);
    Q_UNUSED(timeout);
    co_return parse(text, now, calendar);
}

} // namespace QueryInterpreter

} // namespace vf
