/*
 * Converts a folder's presentation to and from a four-entry map, checking types and ranges. Both
 * directions share the icon size check, so a size that cannot be written is not accepted on
 * reading either. Reading stops at the first entry that fails and returns none instead of a partly
 * filled presentation.
 */
#include "Prefs/FolderPresentation.h"

#include <QMetaType>

#include <cmath>

namespace vf {

namespace {

bool validIconSize(double size)
{
    return std::isfinite(size) && size >= FolderPresentation::smallestIconSize &&
           size <= FolderPresentation::largestIconSize;
}

// Looks at the type actually held, since QVariant would otherwise convert a text such as "3" to a
// number.
bool isInteger(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::UInt ||
           type == QMetaType::ULongLong;
}

// A size stored as the integer 72 becomes 72.0; text, Booleans and a missing entry give none.
std::optional<double> number(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Double)
        return value.toDouble();
    if (isInteger(value))
        return double(value.toLongLong());
    return std::nullopt;
}

} // namespace

std::optional<QVariantMap> FolderPresentation::values() const
{
    if (!validIconSize(iconSize))
        return std::nullopt;
    return QVariantMap {
        {QStringLiteral("mode"), qint64(mode)},
        {QStringLiteral("sort"), sort.key.rawValue()},
        {QStringLiteral("ascending"), sort.ascending},
        {QStringLiteral("iconSize"), iconSize},
    };
}

std::optional<FolderPresentation> FolderPresentation::fromValues(const QVariantMap& values)
{
    // Together with the type checks below, the count proves the keys are exactly the expected
    // four: a missing key yields an invalid QVariant, which fails its check, so an extra key
    // cannot stand in for it.
    if (values.size() != 4)
        return std::nullopt;
    const QVariant mode = values.value(QStringLiteral("mode"));
    if (!isInteger(mode))
        return std::nullopt;
    const auto viewMode = BrowserViewModes::fromRawValue(mode.toLongLong());
    const QVariant sort = values.value(QStringLiteral("sort"));
    if (!viewMode || sort.metaType().id() != QMetaType::QString)
        return std::nullopt;
    const auto key = SortKey::fromRawValue(sort.toString());
    const QVariant ascending = values.value(QStringLiteral("ascending"));
    if (!key || ascending.metaType().id() != QMetaType::Bool)
        return std::nullopt;
    const auto size = number(values.value(QStringLiteral("iconSize")));
    if (!size || !validIconSize(*size))
        return std::nullopt;
    return FolderPresentation {*viewMode, {*key, ascending.toBool()}, *size};
}

} // namespace vf
