/*
 * Turns the JSON object of a theme file into a ThemeDefinition, or throws and yields nothing.
 * ThemeDefinition::fromJson() first matches the set of keys against two accepted forms, then reads
 * the shared fields, then either the stated light and dark colours or the numbers of a derived
 * theme. Small readers fetch one value each and throw DecodingError for a wrong JSON type; checks
 * of ranges, patterns and readability end in Invalid. The key sets are compared first, so the
 * readers after them can count on their keys being present.
 */
#include "Theme/ThemeDefinition.h"

#include "Theme/ThemeCatalog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <cmath>

namespace vf {

namespace {

using ThemeCatalog::DecodingError;
using ThemeCatalog::Invalid;

const QString invalidValues = QStringLiteral("Invalid theme identity, name or color values");

QSet<QString> keySet(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QSet<QString> setOf(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// Never returns, so a caller can use the value after its type check without an else branch. The
// expected type is translated separately and then put into the sentence.
[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw DecodingError(QCoreApplication::translate("ThemeDefinition", "The value of “%1” is not %2")
                            .arg(key, QCoreApplication::translate("ThemeDefinition", expected)));
}

QString stringValue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

double numberValue(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble())
        wrongType(key, "a number");
    return value.toDouble();
}

// JSON numbers carry no integer type: an integer is a number without a fraction that fits.
qint64 integerValue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    const double number = numberValue(value, key);
    // The limit lies just below 2^53, about 9.007e15, up to which a double holds every whole
    // number exactly, so toInteger() loses nothing. 3.0 passes as 3, while 3.5 and 1e16 are
    // refused.
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        wrongType(key, "an integer");
    return value.toInteger();
}

QJsonObject objectValue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        wrongType(key, "an object");
    return value.toObject();
}

// Counts what a reader sees as characters rather than UTF-16 units: an “e” followed by a combining
// accent is two units but counts once. Empty text has no next boundary and gives 0.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool hasControlCharacter(const QString& text)
{
    // Goes by whole code points, since a character beyond U+FFFF would otherwise be seen as two
    // surrogates with a category of their own. The format category also covers invisible
    // characters such as the zero-width joiner, so a name with a joined emoji is refused.
    for (const char32_t scalar : text.toUcs4()) {
        const auto category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

bool isValidID(const QString& id)
{
    // Lower-case words and digits joined by single hyphens, beginning with a letter: “night-sky-2”
    // passes, while “2-night”, “night--sky” and “night-” fail. \z, unlike $, does not let a final
    // line break through. “system” fits the pattern and has to be refused by name.
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z][a-z0-9]*(?:-[a-z0-9]+)*\\z"));
    return pattern.match(id).hasMatch() && id.size() <= 48 && id != QLatin1String("system");
}

bool isValidName(const QString& name)
{
    // The comparison with the trimmed name refuses spaces at either end instead of removing them,
    // so an accepted name is stored exactly as written.
    return !name.trimmed().isEmpty() && graphemeCount(name) <= 40 && name == name.trimmed()
        && !name.contains(QLatin1Char('%')) && !hasControlCharacter(name);
}

bool isValidComment(const QString& comment)
{
    return !comment.trimmed().isEmpty() && graphemeCount(comment) <= 240;
}

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// Gives no value for a wrong count or a component outside 0 to 1, where ThemeRGB's constructor
// would silently clamp it; the caller turns the missing value into an error.
std::optional<ThemeRGB> seedOf(const QList<double>& components)
{
    if (components.size() != 3)
        return std::nullopt;
    for (double c : components)
        if (!within(c, 0, 1))
            return std::nullopt;
    return ThemeRGB(components[0], components[1], components[2]);
}

QList<double> numberArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        wrongType(key, "an array of numbers");
    QList<double> numbers;
    for (const QJsonValue element : value.toArray())
        numbers.append(numberValue(element, key));
    return numbers;
}

ThemeRGB colorValue(const QJsonObject& object, const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("\\A#[0-9A-Fa-f]{6}\\z"));
    const QString text = stringValue(object, key);
    bool ok = false;
    // ok stays false when the pattern does not match, so the one test below covers both failures.
    // The pattern fixes the length at six digits, which toUInt() alone would not. “#FF8000” gives
    // 0xFF8000, which splits into 255, 128 and 0, or 1.0, about 0.502 and 0.
    const uint bits = pattern.match(text).hasMatch() ? text.mid(1).toUInt(&ok, 16) : 0;
    if (!ok)
        throw Invalid(QStringLiteral("Colors are written #RRGGBB in sRGB"));
    return ThemeRGB(((bits >> 16) & 0xff) / 255.0, ((bits >> 8) & 0xff) / 255.0, (bits & 0xff) / 255.0);
}

void decodeDerived(const QJsonObject& from, ThemeDefinition& definition)
{
    const double tintStrength = numberValue(from.value(QStringLiteral("tintStrength")), QStringLiteral("tintStrength"));
    const QJsonObject shifts = objectValue(from, QStringLiteral("lightnessShift"));
    // Checks the type of each entry before the names, so a text value is reported as a wrong type
    // even under an unknown key. The results are dropped here; the two values are read again once
    // their keys are known to exist.
    for (auto it = shifts.begin(); it != shifts.end(); ++it)
        numberValue(it.value(), it.key());
    if (keySet(shifts) != setOf({"light", "dark"}))
        throw Invalid(QStringLiteral("Expected light and dark lightness shifts"));
    const double light = shifts.value(QStringLiteral("light")).toDouble();
    const double dark = shifts.value(QStringLiteral("dark")).toDouble();
    // Both ends of each range are allowed. Nothing is written to the definition until all three
    // numbers have passed.
    if (!within(tintStrength, 0, 1.25) || !within(light, -0.02, 0.04) || !within(dark, -0.12, 0.04))
        throw Invalid(invalidValues);
    definition.tintStrength = tintStrength;
    definition.lightShift = light;
    definition.darkShift = dark;
}

} // namespace

ThemeColors ThemeColors::fromJson(const QJsonObject& from)
{
    static const QSet<QString> keys = setOf(
        {"content", "sidebar", "inspector", "preview", "chrome", "alternatingRow", "selection", "accent"});
    // The sets have to be equal, so an additional key is refused just as a missing one is.
    if (keySet(from) != keys)
        throw Invalid(QStringLiteral("Expected every surface, selection and accent color"));
    ThemeColors colors;
    colors.content = colorValue(from, QStringLiteral("content"));
    colors.sidebar = colorValue(from, QStringLiteral("sidebar"));
    colors.inspector = colorValue(from, QStringLiteral("inspector"));
    colors.preview = colorValue(from, QStringLiteral("preview"));
    colors.chrome = colorValue(from, QStringLiteral("chrome"));
    colors.alternatingRow = colorValue(from, QStringLiteral("alternatingRow"));
    colors.selection = colorValue(from, QStringLiteral("selection"));
    colors.accent = colorValue(from, QStringLiteral("accent"));
    return colors;
}

ThemeRGB ThemeColors::surface(ThemeSurfaceRole role) const
{
    switch (role) {
    case ThemeSurfaceRole::content:
        return content;
    case ThemeSurfaceRole::sidebar:
        return sidebar;
    case ThemeSurfaceRole::inspector:
        return inspector;
    case ThemeSurfaceRole::preview:
        return preview;
    case ThemeSurfaceRole::chrome:
        return chrome;
    case ThemeSurfaceRole::alternatingRow:
        return alternatingRow;
    }
    // Reached only by a value that is none of the enumerators, as each role returns above.
    return content;
}

bool ThemeColors::isReadable(bool dark) const
{
    const ThemeRGB surfaces[] = {content, sidebar, inspector, preview, chrome, alternatingRow};
    // The limits leave room for text: black on a luminance of 0.4 has a contrast of 0.45 / 0.05 =
    // 9, and white on 0.12 has 1.05 / 0.17, about 6.2.
    const auto readable = [dark](const ThemeRGB& rgb) { return dark ? rgb.luminance() <= 0.12 : rgb.luminance() >= 0.4; };
    // The selection has to carry text like a surface, but the accent is not measured against it.
    if (!readable(selection))
        return false;
    for (const ThemeRGB& surface : surfaces)
        if (!readable(surface) || accent.contrast(surface) < 4.5)
            return false;
    return true;
}

ThemeDefinition ThemeDefinition::fromJson(const QJsonObject& from)
{
    static const QSet<QString> derivedKeys =
        setOf({"version", "id", "name", "comment", "order", "seed", "tintStrength", "lightnessShift"});
    static const QSet<QString> statedKeys =
        setOf({"version", "id", "name", "comment", "order", "seed", "light", "dark"});
    const QSet<QString> keys = keySet(from);
    // The two forms share six keys and differ in the last two, so a file that mixes them, or has
    // the keys of both, matches neither. This comes before the version test: a file with other
    // fields fails here whatever its version.
    if (keys != derivedKeys && keys != statedKeys)
        throw Invalid(QStringLiteral("Unknown or missing theme fields"));
    if (integerValue(from, QStringLiteral("version")) != 1)
        throw Invalid(QStringLiteral("Unsupported theme version"));

    ThemeDefinition definition;
    definition.id = stringValue(from, QStringLiteral("id"));
    definition.name = stringValue(from, QStringLiteral("name"));
    definition.order = integerValue(from, QStringLiteral("order"));
    const QString comment = stringValue(from, QStringLiteral("comment"));
    // All shared fields are read before their values are judged, so a wrong type in one of them is
    // reported ahead of a bad value in another.
    const std::optional<ThemeRGB> seed = seedOf(numberArray(from, QStringLiteral("seed")));
    // The comment is required and checked but not kept; the definition has no field for it. The
    // seed is tested last in the chain and is dereferenced only after that.
    if (!isValidID(definition.id) || definition.order < 1 || definition.order > 10000
        || !isValidName(definition.name) || !isValidComment(comment) || !seed)
        throw Invalid(invalidValues);
    definition.seed = *seed;

    if (keys == statedKeys) {
        Colors colors{ThemeColors::fromJson(objectValue(from, QStringLiteral("light"))),
                      ThemeColors::fromJson(objectValue(from, QStringLiteral("dark")))};
        // Each set is judged by the rule of its own appearance, and one failing set refuses the
        // whole theme. The tint strength and both shifts keep their defaults of 1, 0 and 0 in this
        // form.
        if (!colors.light.isReadable(false) || !colors.dark.isReadable(true))
            throw Invalid(QStringLiteral("Stated colors must keep text readable in their appearance"));
        definition.colors = colors;
    } else {
        decodeDerived(from, definition);
    }
    return definition;
}

} // namespace vf
