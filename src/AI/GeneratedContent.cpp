/*
 * Reads typed values out of a JSON value and gives none, or an empty list, when the kind does not
 * fit, so callers need no kind checks first. The readers build on one another: integer rounds what
 * number finds, and strings passes the elements of array through meaningfulString. Properties and
 * elements come back in the same wrapper, so nested content is read with the same calls.
 */
#include "AI/GeneratedContent.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace vf {

namespace {
QString trimmed(const QString& text)
{
    // White space and line breaks at both ends.
    return text.trimmed();
}
} // namespace

// Expects text without surrounding white space. Case does not matter, so "N/A" matches too.
bool GeneratedContent::isPlaceholder(const QString& trimmed)
{
    const QString lower = trimmed.toLower();
    return lower == u"none" || lower == u"null" || lower == u"n/a" || lower == u"nil" || lower == u"-";
}

std::optional<GeneratedContent> GeneratedContent::operator[](const QString& name) const
{
    if (!m_value.isObject())
        return std::nullopt;
    const QJsonObject object = m_value.toObject();
    const auto it = object.constFind(name);
    if (it == object.constEnd())
        return std::nullopt;
    // A property that is present but JSON null still comes back as content; the typed readers then
    // find nothing in it.
    return GeneratedContent(it.value());
}

std::optional<QString> GeneratedContent::string() const
{
    if (!m_value.isString())
        return std::nullopt;
    return m_value.toString();
}

std::optional<QString> GeneratedContent::meaningfulString() const
{
    if (!m_value.isString())
        return std::nullopt;
    const QString text = trimmed(m_value.toString());
    if (text.isEmpty() || isPlaceholder(text))
        return std::nullopt;
    return text;
}

// Takes a JSON number or text that spells one: "3.5" gives 3.5, while " 3.5" and "3.5 kg" give
// none.
std::optional<double> GeneratedContent::number() const
{
    if (m_value.isDouble())
        return m_value.toDouble();
    if (!m_value.isString())
        return std::nullopt;
    // The whole text must be the number: no spaces around it.
    const QString text = m_value.toString();
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> GeneratedContent::integer() const
{
    const auto value = number();
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    const double rounded = std::round(*value);   // halves away from zero
    // The bound is 2^63, which a double holds exactly, unlike the largest 64-bit integer. The test
    // must precede the cast, since converting an out-of-range double is undefined.
    if (std::fabs(rounded) >= 9223372036854775808.0)
        return std::nullopt;
    return std::int64_t(rounded);
}

std::vector<GeneratedContent> GeneratedContent::array() const
{
    std::vector<GeneratedContent> elements;
    if (!m_value.isArray())
        return elements;
    for (const QJsonValue& element : m_value.toArray())
        elements.emplace_back(element);
    return elements;
}

QStringList GeneratedContent::strings() const
{
    QStringList out;
    // Elements that are not meaningful text drop out, so positions may shift: ["a", " none ", 3,
    // "b"] gives "a", "b".
    for (const GeneratedContent& element : array()) {
        if (auto text = element.meaningfulString())
            out.append(*text);
    }
    return out;
}

} // namespace vf
