/*
 * Builds predicate trees and renders, lists, compares and evaluates them. An AND or OR node keeps
 * its children in m_parts, a comparison leaf keeps its test in m_comparison, and a never node has
 * neither. format(), attributes() and evaluate() walk the tree by recursion and act at the leaves:
 * format() hands the value to valueText(), while evaluate() fetches the file's values through the
 * lookup and gives them one by one to holds().
 */
#include "Index/MetadataPredicate.h"

#include <QTimeZone>

#include <cmath>

namespace vf {

namespace {

QString operatorText(MetadataPredicate::Operator op)
{
    using Op = MetadataPredicate::Operator;
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when an operator is added. Until it gets a case, it would print as <=.
    switch (op) {
    case Op::equal:
        return QStringLiteral("==");
    case Op::contains:
        return QStringLiteral("CONTAINS");
    case Op::endsWith:
        return QStringLiteral("ENDSWITH");
    case Op::greater:
        return QStringLiteral(">");
    case Op::greaterOrEqual:
        return QStringLiteral(">=");
    case Op::less:
        return QStringLiteral("<");
    case Op::lessOrEqual:
        break;
    }
    return QStringLiteral("<=");
}

QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // The backslash needs escaping as much as the quote: otherwise a text that ends in a
        // backslash would escape the closing quote. For example, a"b becomes "a\"b".
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// Dates read as the seconds since 2001-01-01 00:00 UTC, the reference date of the predicate text.
const QDateTime& referenceDate()
{
    // Built on first use; C++ makes that initialization thread-safe, so concurrent format() calls
    // can share it.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

QString valueText(const MetadataPredicate::Value& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return quoted(*text);
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return QString::number(*integer);
    // Prints the fewest digits that read back as the same double, so 0.1 stays 0.1.
    if (const auto* number = std::get_if<double>(&value))
        return QString::number(*number, 'g', QLocale::FloatingPointShortest);
    const QDateTime& date = std::get<QDateTime>(value);
    // msecsTo() compares instants, so the date's own time zone does not matter, and dates before
    // the reference come out negative. 2001-01-02 00:00 UTC is 86400000 ms away and prints as
    // CAST(86400.000000, "NSDate").
    const double seconds = double(referenceDate().msecsTo(date)) / 1000.0;
    return QStringLiteral("CAST(%1, \"NSDate\")").arg(QString::number(seconds, 'f', 6));
}

QString folded(const QString& text, bool caseInsensitive, bool diacriticInsensitive)
{
    QString out = text;
    if (diacriticInsensitive) {
        // Decomposition splits é into e and a combining accent, which the loop can then drop.
        // Without it a precomposed é is a single letter and would pass unchanged.
        const QString decomposed = out.normalized(QString::NormalizationForm_D);
        out.clear();
        for (const QChar c : decomposed)
            if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
                && c.category() != QChar::Mark_SpacingCombining)
                out += c;
        // Recomposes what decomposition split for other reasons, such as Hangul syllables. Both
        // sides of a comparison go through the same steps.
        out = out.normalized(QString::NormalizationForm_C);
    }
    if (caseInsensitive)
        out = out.toCaseFolded();
    return out;
}

// Gives nothing for text and dates, which is how holds() refuses to compare them with a number.
std::optional<double> numberOf(const MetadataPredicate::Value& value)
{
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return double(*integer);
    if (const auto* number = std::get_if<double>(&value))
        return *number;
    return std::nullopt;
}

template <typename T>
bool ordered(MetadataPredicate::Operator op, const T& left, const T& right)
{
    using Op = MetadataPredicate::Operator;
    switch (op) {
    case Op::equal:
        return left == right;
    case Op::greater:
        return left > right;
    case Op::greaterOrEqual:
        return left >= right;
    case Op::less:
        return left < right;
    case Op::lessOrEqual:
        return left <= right;
    // Text operators never reach this point with text, as holds() deals with them first. On
    // numbers and dates they match nothing.
    case Op::contains:
    case Op::endsWith:
        break;
    }
    return false;
}

// The type of the wanted value decides how to compare. A held value of another type is a miss, not
// an error, except that integers and doubles compare with each other.
bool holds(const MetadataPredicate::Comparison& c, const MetadataPredicate::Value& held)
{
    using Op = MetadataPredicate::Operator;
    if (const auto* wanted = std::get_if<QString>(&c.value)) {
        const auto* text = std::get_if<QString>(&held);
        if (!text)
            return false;
        const QString left = folded(*text, c.caseInsensitive, c.diacriticInsensitive);
        const QString right = folded(*wanted, c.caseInsensitive, c.diacriticInsensitive);
        if (c.op == Op::contains)
            return left.contains(right);
        if (c.op == Op::endsWith)
            return left.endsWith(right);
        // QString orders by UTF-16 code units, not by the rules of a language, so without case
        // folding "Z" comes before "a".
        return ordered(c.op, left, right);
    }
    if (const auto* date = std::get_if<QDateTime>(&c.value)) {
        const auto* heldDate = std::get_if<QDateTime>(&held);
        return heldDate && ordered(c.op, *heldDate, *date);
    }
    const std::optional<double> left = numberOf(held);
    const std::optional<double> right = numberOf(c.value);
    if (!left || !right || std::isnan(*left))
        return false;
    const auto* heldInteger = std::get_if<std::int64_t>(&held);
    const auto* wantedInteger = std::get_if<std::int64_t>(&c.value);
    // Two integers are compared as integers because a double holds them exactly only up to 2^53:
    // 9007199254740993 would otherwise equal 9007199254740992.
    if (heldInteger && wantedInteger)
        return ordered(c.op, *heldInteger, *wantedInteger);
    return ordered(c.op, *left, *right);
}

} // namespace

MetadataPredicate MetadataPredicate::never()
{
    return MetadataPredicate(Type::never);
}

MetadataPredicate MetadataPredicate::compare(Comparison comparison)
{
    MetadataPredicate predicate(Type::comparison);
    // Copies of the predicate share this one comparison, which is const and so cannot change under
    // them. Only this factory sets the pointer; it stays null for the other types.
    predicate.m_comparison = std::make_shared<const Comparison>(std::move(comparison));
    return predicate;
}

// The parts are kept as given, in order and without flattening. An AND of a single comparison
// prints like that comparison but is not equal to it under operator==.
MetadataPredicate MetadataPredicate::conjunction(std::vector<MetadataPredicate> parts)
{
    MetadataPredicate predicate(Type::conjunction);
    predicate.m_parts = std::move(parts);
    return predicate;
}

MetadataPredicate MetadataPredicate::disjunction(std::vector<MetadataPredicate> parts)
{
    MetadataPredicate predicate(Type::disjunction);
    predicate.m_parts = std::move(parts);
    return predicate;
}

QString MetadataPredicate::format() const
{
    switch (m_type) {
    case Type::never:
        return QStringLiteral("FALSEPREDICATE");
    case Type::comparison: {
        const Comparison& c = *m_comparison;
        // Flags print in a fixed order, c before d, and the brackets vanish when there are none:
        // CONTAINS[cd], CONTAINS[c] or plain CONTAINS.
        QString flags;
        if (c.caseInsensitive)
            flags += QLatin1Char('c');
        if (c.diacriticInsensitive)
            flags += QLatin1Char('d');
        QString text = c.any ? QStringLiteral("ANY ") : QString();
        text += c.attribute + QLatin1Char(' ') + operatorText(c.op);
        if (!flags.isEmpty())
            text += QLatin1Char('[') + flags + QLatin1Char(']');
        return text + QLatin1Char(' ') + valueText(c.value);
    }
    case Type::conjunction:
    case Type::disjunction:
        break;
    }
    if (m_parts.empty())
        return m_type == Type::conjunction ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
    QStringList texts;
    for (const MetadataPredicate& part : m_parts) {
        const bool compound = (part.m_type == Type::conjunction || part.m_type == Type::disjunction) && part.m_parts.size() > 1;
        texts << (compound && m_parts.size() > 1 ? QLatin1Char('(') + part.format() + QLatin1Char(')') : part.format());
    }
    return texts.join(m_type == Type::conjunction ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
}

QStringList MetadataPredicate::attributes() const
{
    QStringList names;
    if (m_type == Type::comparison)
        names << m_comparison->attribute;
    // A comparison has no parts, so this loop adds nothing to a leaf. The linear search for
    // duplicates keeps the order of first use, which a set would lose.
    for (const MetadataPredicate& part : m_parts)
        for (const QString& name : part.attributes())
            if (!names.contains(name))
                names << name;
    return names;
}

bool MetadataPredicate::evaluate(const Lookup& lookup) const
{
    switch (m_type) {
    case Type::never:
        return false;
    case Type::conjunction:
        // Parts are tried in order and the first failure ends the walk, so putting a cheap or
        // rarely true part first spares look-ups.
        for (const MetadataPredicate& part : m_parts)
            if (!part.evaluate(lookup))
                return false;
        return true;
    case Type::disjunction:
        for (const MetadataPredicate& part : m_parts)
            if (part.evaluate(lookup))
                return true;
        return false;
    case Type::comparison:
        break;
    }
    // Unknown values and an empty list both fail the comparison. As the tree has no negation, that
    // failure cannot turn into a match higher up.
    const std::optional<Values> values = lookup(m_comparison->attribute);
    if (!values)
        return false;
    // A list attribute read without ANY still matches when one of its values does, as a
    // single-valued one does with its one value.
    for (const Value& value : *values)
        if (holds(*m_comparison, value))
            return true;
    return false;
}

// Equality is structural: the order of parts counts, so A AND B differs from B AND A even though
// both give the same answer.
bool operator==(const MetadataPredicate& a, const MetadataPredicate& b)
{
    if (a.m_type != b.m_type || a.m_parts != b.m_parts)
        return false;
    if (a.m_type != MetadataPredicate::Type::comparison)
        return true;
    // Compares contents, so two predicates built separately can be equal. The type check above
    // must come first, since the pointer is null for other types.
    return *a.m_comparison == *b.m_comparison;
}

} // namespace vf
