#pragma once

#include "AI/Calendar.h"
#include "AI/GeneratedContent.h"
#include "AI/LanguageModel.h"
#include "AI/Schema.h"
#include "AI/SearchFilter.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QLocale>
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

// The rule reading, completed by the language model when it may be used, is available and the
// rules left words over; the rule reading alone when the model fails or misses the deadline.
QCoro::Task<QueryInterpretation> interpret(QString text, QDateTime now = QDateTime::currentDateTime(),
                                           Calendar calendar = Calendar::current(), bool allowModel = true,
                                           double timeout = 6,
                                           std::shared_ptr<LanguageModel> model = LanguageModel::system());

// What the model is told: its task, today's weekday (in the locale's words) and date in the
// calendar's time zone, and two examples.
QString instructions(const QDateTime& now, const Calendar& calendar, const QLocale& locale = QLocale());
// The "FileSearch" schema the model's answer follows.
GenerationSchema schema();
// Asks the model for a filter of the whole request; throws what the model or decoding throws.
QCoro::Task<SearchFilter> askModel(QString text, QDateTime now, Calendar calendar, std::shared_ptr<LanguageModel> model,
                                   CancelToken cancel = {});
// The model's answer as a filter; placeholder answers count as empty.
SearchFilter decode(const GeneratedContent& content, const QDateTime& now, const Calendar& calendar);
// The rule reading completed by the model's filter: what the rules found stays, the model fills
// what they left empty, and leftovers the model placed stop being keywords.
QueryInterpretation merge(const QueryInterpretation& rules, const SearchFilter& model);

} // namespace QueryInterpreter

} // namespace vf
