#pragma once

#include "Index/MetadataPredicate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

// A search text that asks for what files carry (tags, download origin, camera, authors and
// artists, pixel sizes, pages, durations), read into the metadata search's terms. Texts that ask
// for nothing of the kind give no query and are left to the file index. Pure; any thread.
struct SpotlightQuery {
    struct Condition {
        enum class Comparison { greater, greaterOrEqual, less, lessOrEqual, equal };
        static QString rawValue(Comparison comparison);
        static std::optional<Comparison> comparisonFromRawValue(const QString& rawValue);

        struct Contains {
            QString value;
            friend bool operator==(const Contains&, const Contains&) = default;
        };
        struct AnyContains {
            QString value;
            friend bool operator==(const AnyContains&, const AnyContains&) = default;
        };
        struct AnyEquals {
            QString value;
            friend bool operator==(const AnyEquals&, const AnyEquals&) = default;
        };
        struct Suffixes {
            QStringList values;
            friend bool operator==(const Suffixes&, const Suffixes&) = default;
        };
        struct Integer {
            Comparison comparison;
            std::int64_t value;
            friend bool operator==(const Integer&, const Integer&) = default;
        };
        struct Date {
            Comparison comparison;
            QDateTime value;
            friend bool operator==(const Date&, const Date&) = default;
        };
        struct Equals {
            QString value;
            friend bool operator==(const Equals&, const Equals&) = default;
        };
        struct Compare {
            Comparison comparison;
            double value;
            friend bool operator==(const Compare&, const Compare&) = default;
        };
        using Test = std::variant<Contains, AnyContains, AnyEquals, Suffixes, Integer, Date, Equals, Compare>;

        QStringList attributes;
        Test test;
        QString label;
        bool isKind = false;
        // A size or date bound: it narrows a metadata search but never makes a text one.
        bool isNarrowing = false;
        friend bool operator==(const Condition&, const Condition&) = default;
    };

    QStringList tags;
    QStringList words;
    QStringList extensions;
    std::vector<Condition> conditions;
    // A download origin beside text the metadata search cannot honour: matches nothing.
    bool unsupportedSourceFilters = false;
    friend bool operator==(const SpotlightQuery&, const SpotlightQuery&) = default;

    static std::optional<SpotlightQuery> parse(const QString& text);
    // The filter syntax for one of the English phrases ("songs by …", "photos taken with …",
    // "documents with more than 10 pages", …), or none.
    static std::optional<QString> naturalForm(const QString& text);
    // Whether the rest of the text may stand beside a download-origin condition.
    static bool acceptsSourceNames(const QString& text);
    // The term that finds exactly that tag: tag:"name", with \ and " escaped.
    static QString term(const QString& forTag);

    MetadataPredicate predicate() const;
    // One line in words; empty when there is nothing to describe.
    QString summary() const;
};

} // namespace vf
