#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

// What a metadata search tests each file against: comparisons of metadata attributes joined by
// AND and OR, or nothing at all (false). Immutable; format() renders the predicate text, such as
// ANY kMDItemUserTags ==[c] "Red". Any thread.
class MetadataPredicate {
public:
    enum class Operator { equal, contains, endsWith, greater, greaterOrEqual, less, lessOrEqual };
    using Value = std::variant<QString, std::int64_t, double, QDateTime>;
    struct Comparison {
        QString attribute;
        Operator op = Operator::equal;
        Value value;
        bool caseInsensitive = false;       // [c]
        bool diacriticInsensitive = false;  // [d]
        bool any = false;                   // ANY: the attribute holds a list, one element suffices
        friend bool operator==(const Comparison&, const Comparison&) = default;
    };
    enum class Type { comparison, conjunction, disjunction, never };

    static MetadataPredicate never();
    static MetadataPredicate compare(Comparison comparison);
    // An AND of nothing holds; an OR of nothing never does.
    static MetadataPredicate conjunction(std::vector<MetadataPredicate> parts);
    static MetadataPredicate disjunction(std::vector<MetadataPredicate> parts);

    Type type() const noexcept { return m_type; }
    const std::vector<MetadataPredicate>& parts() const noexcept { return m_parts; }
    // Only for a comparison.
    const Comparison& comparison() const { return *m_comparison; }
    QString format() const;
    // Every attribute the predicate reads, first use first.
    QStringList attributes() const;

    // The values a file holds for an attribute; none when they are unknown, which no comparison
    // matches.
    using Values = std::vector<Value>;
    using Lookup = std::function<std::optional<Values>(const QString& attribute)>;
    // Reads attributes only as far as the answer needs them.
    bool evaluate(const Lookup& lookup) const;

    friend bool operator==(const MetadataPredicate&, const MetadataPredicate&);

private:
    MetadataPredicate(Type type) : m_type(type) {}
    Type m_type;
    std::vector<MetadataPredicate> m_parts;
    std::shared_ptr<const Comparison> m_comparison;
};

} // namespace vf
