#pragma once

#include "AI/Calendar.h"
#include "AI/Dates.h"
#include "AI/SearchFilter.h"

#include <QHash>
#include <QRegularExpressionMatch>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace vf {

// The English rule grammar over one request. Each pass matches patterns against a lower-cased
// working copy and blanks what it used with spaces of the same length, so later passes see only
// what earlier ones left and every position stays valid. Made for one request, run once.
class Parser {
public:
    // One match as a handler sees it.
    class Match {
    public:
        Match(QRegularExpressionMatch match, const QString& caseSource)
            : m_match(std::move(match))
            , m_caseSource(caseSource)
        {
        }
        // Group k of the lower-cased working text; absent when it took no part.
        std::optional<QString> operator[](int k) const;
        // Group k in the letter case of the request as typed.
        std::optional<QString> typed(int k) const;

    private:
        QRegularExpressionMatch m_match;
        const QString& m_caseSource;
    };
    using Handler = std::function<bool(const Match&)>;

    Parser(const QString& text, Dates dates);

    void operators();
    void sizes();
    void relativeDates();
    void calendarDates();
    void kindsPass();
    void names();
    void content();
    void quoted();
    void collectLeftovers();

    // Runs the handler on every match of the pattern, left to right, and blanks the matches it
    // accepts. The pattern is compiled once per process, caseless and with Unicode classes.
    void consume(const QString& pattern, const Handler& handler);
    void addName(const std::optional<QString>& name);

    static std::optional<double> number(const std::optional<QString>& text);
    static double multiplier(const QString& unit);
    static std::optional<Calendar::Component> timeComponent(const QString& unit);
    // "100 MB" → 100,000,000; a bare number is megabytes.
    static std::optional<std::int64_t> size(const QString& text);
    static std::optional<QString> cleanTopic(const std::optional<QString>& text);
    static const QSet<QString>& fillers();
    static const QHash<QString, SearchFilter::Kind>& kindAliases();

    SearchFilter filter;
    QStringList leftovers;
    QString text;   // the working text; its UTF-16 length never changes
    const QString original;
    const Dates dates;

private:
    using SizeField = std::optional<std::int64_t> SearchFilter::*;
    using DateField = std::optional<QDateTime> SearchFilter::*;

    void consumeSize(const QString& pattern, SizeField field);
    void consumeSpan(const QString& pattern, DateField field);
    void apply(const std::optional<QString>& preposition, const Dates::Range& range);
    std::optional<QDateTime> back(double count, Calendar::Component component) const;
    void screenKinds();
    void dropBroaderDocumentKind();
};

} // namespace vf
