/*
 * Converts the recipe's enums to and from their raw names, applies name transforms, and hashes a
 * recipe. The name tables serve both directions: rawValue indexes them by enumerator value and
 * fromName turns a matching position back into an enumerator. Case changes run through caseMapped,
 * which keeps lone surrogates intact so that names that are not valid UTF-8 survive. The functions
 * share no mutable state and can be called in any order.
 */
#include "Plans/PlanRecipe.h"

#include <QChar>
#include <QCoreApplication>
#include <QHashFunctions>

namespace vf {
namespace {

using Transform = PlanRecipe::NameTransform;

// A name's position is its enumerator's numeric value in all three tables. Reordering an enum
// without its table would make both directions map to the wrong entry.
constexpr std::array<const char*, 6> kGroupKeyNames {"year", "month", "day", "kind", "extension", "camera"};
constexpr std::array<const char*, 4> kDateSourceNames {"taken", "created", "modified", "best"};
constexpr std::array<const char*, 6> kTransformNames {"lowercase", "uppercase", "titlecase",
                                                       "spacesToDashes", "spacesToUnderscores", "removeSpaces"};

// The match is exact and case-sensitive: “day” is found at index 2 and becomes the enumerator with
// value 2, while “Day” gives no result.
template<class E, std::size_t N>
std::optional<E> fromName(const std::array<const char*, N>& names, const QString& raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return E(i);
    }
    return std::nullopt;
}

// Words end only here: a hyphen or an apostrophe is part of the word ("O'neil-smith").
bool breaksWords(char16_t c) noexcept
{
    // The no-break space U+00A0 is not in the list, so it counts as part of a word.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085'
        || c == u'\u2028' || c == u'\u2029';
}

// True for half of a surrogate pair whose partner is not next to it. The index must lie inside the
// text; the neighbours are checked against both ends before they are read.
bool isLoneSurrogate(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 == text.size() || !text.at(i + 1).isLowSurrogate();
    return c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

// Qt's case mappings turn a lone surrogate into U+FFFD once anything before it changed, which
// would write U+FFFD's bytes in place of a byte that was not UTF-8: map the runs between them.
template<class Map>
QString caseMapped(const QString& text, Map map)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    // Runs one step past the end so that the last run is flushed too. With “AB”, a lone surrogate
    // and “CD”, lowercasing maps “AB”, copies the surrogate unchanged, then maps “CD”.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLoneSurrogate(text, i))
            continue;
        out += map(text.mid(start, i - start));
        if (i < text.size())
            out += text.at(i);
        start = i + 1;
    }
    return out;
}

QString lowered(const QString& text)
{
    return caseMapped(text, [](const QString& run) { return run.toLower(); });
}

QString uppered(const QString& text)
{
    return caseMapped(text, [](const QString& run) { return run.toUpper(); });
}

// Separators are copied as they are, so runs of spaces keep their length. “O'NEIL-smith” is one
// word and becomes “O'neil-smith”.
QString titleCased(const QString& name)
{
    QString out;
    out.reserve(name.size());
    qsizetype i = 0;
    while (i < name.size()) {
        if (breaksWords(name.at(i).unicode())) {
            out += name.at(i++);
            continue;
        }
        qsizetype end = i;
        while (end < name.size() && !breaksWords(name.at(end).unicode()))
            ++end;
        // A first character outside the BMP takes two units and must be title-cased as one code
        // point; the halves have no case of their own.
        const bool pair = i + 1 < end && name.at(i).isHighSurrogate() && name.at(i + 1).isLowSurrogate();
        const qsizetype first = pair ? 2 : 1;
        if (pair) {
            const char32_t titled = QChar::toTitleCase(QChar::surrogateToUcs4(name.at(i), name.at(i + 1)));
            out += QString::fromUcs4(&titled, 1);
        } else {
            out += QChar(QChar::toTitleCase(name.at(i).unicode()));
        }
        // Goes through lowered so that lone surrogates later in the word are kept as well. For a
        // one-letter word the rest is empty.
        out += lowered(name.mid(i + first, end - i - first));
        i = end;
    }
    return out;
}

// Skipping empty parts collapses runs and drops spaces at both ends: “ a  b ” with a dash gives
// “a-b”. A name made only of spaces becomes empty. Tabs and other whitespace are left alone.
QString joinedAtSpaces(const QString& name, QChar joiner)
{
    return name.split(u' ', Qt::SkipEmptyParts).join(joiner);
}

QString tr(const char* text, const char* comment)
{
    return QCoreApplication::translate("PlanRecipe", text, comment);
}

} // namespace

// Mixes in the variant index first, so actions of different types with the same text start from
// different seeds. Transforms are added one by one, which makes their order count.
std::size_t PlanRecipe::hash() const noexcept
{
    std::size_t seed = qHashMulti(0, action.index());
    std::visit(
        [&seed](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Rename>) {
                seed = qHashMulti(seed, a.templateText);
                for (const Transform t : a.transforms)
                    seed = qHashMulti(seed, int(t));
            } else if constexpr (std::is_same_v<A, Move>) {
                seed = qHashMulti(seed, a.folder);
            } else if constexpr (std::is_same_v<A, Group>) {
                // The presence flag is hashed beside the text, so no folder and an empty folder
                // name feed different values.
                seed = qHashMulti(seed, int(a.by), a.inside.has_value(), a.inside.value_or(QString()));
            }
        },
        action);
    return qHashMulti(seed, qHash(filter), int(dateSource));
}

// These index without a bounds check, so the value must be a declared enumerator.
QString rawValue(PlanRecipe::GroupKey key) { return QLatin1String(kGroupKeyNames[std::size_t(key)]); }
QString rawValue(PlanRecipe::DateSource source) { return QLatin1String(kDateSourceNames[std::size_t(source)]); }
QString rawValue(Transform transform) { return QLatin1String(kTransformNames[std::size_t(transform)]); }

std::optional<PlanRecipe::GroupKey> groupKeyFromRawValue(const QString& raw)
{
    return fromName<PlanRecipe::GroupKey>(kGroupKeyNames, raw);
}
std::optional<PlanRecipe::DateSource> dateSourceFromRawValue(const QString& raw)
{
    return fromName<PlanRecipe::DateSource>(kDateSourceNames, raw);
}
std::optional<Transform> nameTransformFromRawValue(const QString& raw)
{
    return fromName<Transform>(kTransformNames, raw);
}

// The returned reference is to a static array and stays valid for the whole run.
const std::array<PlanRecipe::GroupKey, 6>& allGroupKeys()
{
    using K = PlanRecipe::GroupKey;
    static constexpr std::array<K, 6> all {K::year, K::month, K::day, K::kind, K::extension, K::camera};
    return all;
}

const std::array<PlanRecipe::DateSource, 4>& allDateSources()
{
    using D = PlanRecipe::DateSource;
    static constexpr std::array<D, 4> all {D::taken, D::created, D::modified, D::best};
    return all;
}

const std::array<Transform, 6>& allNameTransforms()
{
    static constexpr std::array<Transform, 6> all {Transform::lowercase, Transform::uppercase,
                                                   Transform::titlecase, Transform::spacesToDashes,
                                                   Transform::spacesToUnderscores, Transform::removeSpaces};
    return all;
}

// Works on a copy and leaves the argument untouched. A value that matches no case returns the name
// unchanged.
QString apply(Transform transform, const QString& name)
{
    switch (transform) {
    case Transform::lowercase:
        return lowered(name);
    case Transform::uppercase:
        return uppered(name);
    case Transform::titlecase:
        return titleCased(name);
    case Transform::spacesToDashes:
        return joinedAtSpaces(name, u'-');
    case Transform::spacesToUnderscores:
        return joinedAtSpaces(name, u'_');
    case Transform::removeSpaces:
        // Deletes the spaces without a joiner, so “a  b” becomes “ab”.
        return QString(name).remove(u' ');
    }
    return name;
}

// These short phrases are what a rename's description lists, separated by commas, so they have to
// read well mid-sentence.
QString title(Transform transform)
{
    switch (transform) {
    case Transform::lowercase:
        return tr("lowercase", "Name change: make names lowercase");
    case Transform::uppercase:
        return tr("uppercase", "Name change: make names uppercase");
    case Transform::titlecase:
        return tr("title case", "Name change: capitalize each word");
    case Transform::spacesToDashes:
        return tr("spaces → dashes", "Name change: replace spaces with dashes");
    case Transform::spacesToUnderscores:
        return tr("spaces → underscores", "Name change: replace spaces with underscores");
    case Transform::removeSpaces:
        return tr("remove spaces", "Name change: remove spaces");
    }
    return {};
}

} // namespace vf
