/*
 * Finds formulas between dollar signs, sets them aside while the Markdown parser runs, and gives
 * their source back when text is copied. prepare scans from left to right, lets literalEnd skip
 * code, escapes, tags and addresses, and puts an unused character in place of each formula that
 * equation accepts. placeholderFormat stores the formula in the character format as a map, and
 * copiedText later reads it back from there. The scanners share one Work object, so their steps
 * are counted together and a cancellation stops them all.
 */
#include "Markdown/MarkdownMath.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>

#include <algorithm>
#include <bitset>

namespace vf::MarkdownMath {

namespace {

// The keys of the stored map: attribute writes them and fromAttribute demands them, so the two
// must change together.
const QString sourceName = QStringLiteral("source");
const QString originalName = QStringLiteral("original");
const QString displayName = QStringLiteral("display");

// White space and line ends as a formula's edges see them; a surrogate half is never space.
bool isSpace(char16_t unit)
{
    return !QChar::isSurrogate(unit) && QChar::isSpace(unit);
}

// The units as text, with any unpaired surrogate replaced.
QString decoded(QStringView units)
{
    QString text = units.toString();
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text.at(at).unicode();
        // A proper pair is stepped over as a whole. Each lone half is replaced by one unit, so the
        // length stays the same.
        if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && QChar::isLowSurrogate(text.at(at + 1).unicode()))
            ++at;
        else if (QChar::isSurrogate(unit))
            text[at] = QChar::ReplacementCharacter;
    }
    return text;
}

// The formula limits count UTF-8 bytes, whereas QString counts UTF-16 units: "é" is one unit but
// two bytes.
qsizetype utf8Length(const QString& text)
{
    return text.toUtf8().size();
}

// The end of a link destination scanned from just after its "(", or none.
std::optional<qsizetype> destinationEnd(QStringView text, qsizetype at, Work& work)
{
    // The opening parenthesis is already behind `at`, so the depth starts at 1. From "a(b)c)" the
    // end is after the last ")", as the inner pair cancels out.
    int depth = 1;
    while (at < text.size()) {
        if (!work.spend())
            return std::nullopt;
        const char16_t unit = text[at].unicode();
        if (unit == u'\\') {
            // May step past the end after a final backslash; the loop then stops and there is no
            // end.
            at += 2;
            continue;
        }
        if (unit == u'(')
            ++depth;
        else if (unit == u')' && --depth == 0)
            return at + 1;
        ++at;
    }
    return std::nullopt;
}

// The end of the code span whose first backtick is at `at`. Only a run of the same length closes
// it: in "``a`b``" the single backtick is passed over and the end is 7.
std::optional<qsizetype> codeSpanEnd(QStringView text, qsizetype at, Work& work)
{
    qsizetype run = 0;
    while (at + run < text.size() && text[at + run] == u'`')
        ++run;
    if (at + run == text.size())
        return text.size();
    qsizetype scan = at + run;
    while (scan < text.size()) {
        if (!work.spend())
            return std::nullopt;
        if (text[scan] != u'`') {
            ++scan;
            continue;
        }
        qsizetype other = 0;
        while (scan + other < text.size() && text[scan + other] == u'`') {
            // The first backtick of the run was paid for at the top of the outer loop.
            if (other > 0 && !work.spend())
                return std::nullopt;
            ++other;
        }
        if (other == run)
            return scan + other;
        scan += other;
    }
    // Nothing closes the span, so only the backticks themselves are skipped and formulas after
    // them are still found.
    return at + run;
}

// Expects "![" at `at`. Nested brackets are counted, so "![a [b]](c.png)" is skipped to the end,
// address included; without a closed address it ends after the "]".
std::optional<qsizetype> imageEnd(QStringView text, qsizetype at, Work& work)
{
    int depth = 1;
    qsizetype scan = at + 2;
    while (scan < text.size()) {
        if (!work.spend())
            return std::nullopt;
        const char16_t unit = text[scan].unicode();
        if (unit == u'\\') {
            scan += 2;
            continue;
        }
        if (unit == u'[') {
            ++depth;
        } else if (unit == u']' && --depth == 0) {
            if (scan + 1 < text.size() && text[scan + 1] == u'(') {
                if (const auto end = destinationEnd(text, scan + 2, work))
                    return end;
            }
            return scan + 1;
        }
        ++scan;
    }
    return std::nullopt;
}

} // namespace

// One step of the scan. False when the allowance is used up or the load is cancelled, and it stays
// false, so callers give up at once.
bool Work::spend()
{
    if (left <= 0 || cancel.isCancelled())
        return false;
    --left;
    return true;
}

QVariantMap Equation::attribute() const
{
    return {{sourceName, source}, {originalName, original}, {displayName, display ? QStringLiteral("1") : QStringLiteral("0")}};
}

// Accepts exactly the form that attribute writes. A format without a formula gives an invalid
// variant, which fails the first test, so callers can pass a property without looking for it
// first.
std::optional<Equation> Equation::fromAttribute(const QVariant& attribute)
{
    if (attribute.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = attribute.toMap();
    // Three entries here and the three keys found below together rule out both extra and missing
    // ones.
    if (map.size() != 3)
        return std::nullopt;
    for (const QVariant& value : map)
        if (value.metaType().id() != QMetaType::QString)
            return std::nullopt;
    if (!map.contains(sourceName) || !map.contains(originalName) || !map.contains(displayName))
        return std::nullopt;
    Equation equation {map.value(sourceName).toString(), map.value(originalName).toString(), false};
    const QString display = map.value(displayName).toString();
    if (utf8Length(equation.source) > qsizetype(sourceByteLimit) || utf8Length(equation.original) > qsizetype(originalByteLimit)
        || (display != u"0" && display != u"1"))
        return std::nullopt;
    equation.display = display == u"1";
    return equation;
}

// The end of a stretch at `at` that must be copied unread, or none when no such stretch starts
// there or the work ran out. prepare need not tell these apart: its next spend fails in the second
// case.
std::optional<qsizetype> literalEnd(QStringView text, qsizetype at, Work& work)
{
    const char16_t unit = text[at].unicode();
    const char16_t next = at + 1 < text.size() ? text[at + 1].unicode() : u'\0';
    switch (unit) {
    case u'<':
        for (qsizetype scan = at + 1; scan < text.size(); ++scan) {
            if (!work.spend())
                return std::nullopt;
            if (text[scan] == u'>')
                return scan + 1;
        }
        return std::nullopt;
    case u'\\':
        // A backslash as the last unit has nothing after it, so the end is held to the text's
        // size.
        return std::min(at + 2, text.size());
    case u'`':
        return codeSpanEnd(text, at, work);
    case u']':
        // Only the address is skipped. The link's text before "]" has been scanned as usual, so a
        // formula in it counts while a "$" in the address does not.
        return next == u'(' ? destinationEnd(text, at + 2, work) : std::nullopt;
    case u'!':
        return next == u'[' ? imageEnd(text, at, work) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// Expects "$" at `at` and returns the formula with the position after its closing sign. "$x$"
// closes at 2 and ends at 3. "$5 and $6" is no formula, because the second "$" follows a space.
std::optional<std::pair<Equation, qsizetype>> equation(QStringView text, qsizetype at, Work& work)
{
    const bool display = at + 1 < text.size() && text[at + 1] == u'$';
    const qsizetype start = at + (display ? 2 : 1);
    if (start >= text.size() || (!display && isSpace(text[start].unicode())))
        return std::nullopt;
    qsizetype scan = start;
    std::optional<qsizetype> close;
    while (!close && scan < text.size()) {
        if (!work.spend())
            return std::nullopt;
        const char16_t unit = text[scan].unicode();
        if (unit == u'\\') {
            // An escaped "\$" belongs to the formula and can't close it.
            scan += 2;
            continue;
        }
        // An inline formula stays on its line; a display one may span several.
        if (!display && unit == u'\n')
            return std::nullopt;
        if (unit == u'$' && scan != start) {
            if (display && scan + 1 < text.size() && text[scan + 1] == u'$')
                close = scan;
            // The sign must follow something other than space and must not stand before a digit,
            // so "$a$5" doesn't close at its second "$".
            if (!display && !isSpace(text[scan - 1].unicode())
                && (scan + 1 == text.size() || text[scan + 1] < u'0' || text[scan + 1] > u'9'))
                close = scan;
        }
        ++scan;
    }
    if (!close)
        return std::nullopt;
    Equation found {decoded(text.sliced(start, *close - start)), {}, display};
    if (found.source.trimmed().isEmpty() || utf8Length(found.source) > qsizetype(sourceByteLimit))
        return std::nullopt;
    const qsizetype end = *close + (display ? 2 : 1);
    // Kept with its dollar signs, so that a copy gives back what was written.
    found.original = decoded(text.sliced(at, end - at));
    return std::pair {std::move(found), end};
}

Prepared prepare(const QString& text, int limit, const CancelToken& cancel)
{
    limit = std::max(limit, 0);
    // Marks the token characters that the text already holds. One of those used as a token could
    // not be told from the text's own character.
    std::bitset<lastToken - firstToken + 1> used;
    for (const QChar unit : text)
        if (unit.unicode() >= firstToken && unit.unicode() <= lastToken)
            used.set(unit.unicode() - firstToken);
    std::vector<QChar> tokens;
    for (char16_t token = firstToken; token <= lastToken && tokens.size() < std::size_t(limit); ++token)
        if (!used.test(token - firstToken))
            tokens.emplace_back(token);

    // Bounds the total scan. An unclosed "<" is searched for up to the end of the text, so many of
    // them would otherwise take time with the square of the length.
    Work work {workPerUnit * text.size(), cancel};
    const QStringView units(text);
    QString output;
    output.reserve(text.size());
    std::vector<Prepared::Formula> equations;
    int leftAsSource = 0;
    qsizetype at = 0;
    while (at < units.size()) {
        if (!work.spend()) {
            // Out of work or cancelled: the rest is copied unread, so no text is lost.
            output += units.sliced(at);
            break;
        }
        // Tried before the dollar test, so a "$" that is escaped or inside code never opens a
        // formula.
        if (const auto end = literalEnd(units, at, work)) {
            output += units.sliced(at, *end - at);
            at = *end;
            continue;
        }
        if (units[at] == u'$') {
            if (auto found = equation(units, at, work)) {
                // The second test matters when the text itself uses so many token characters that
                // fewer than `limit` are free.
                if (equations.size() < std::size_t(limit) && equations.size() < tokens.size()) {
                    const QChar token = tokens[equations.size()];
                    output += token;
                    equations.push_back({token, std::move(found->first)});
                } else {
                    ++leftAsSource;
                    // Copied whole and passed over, so its closing "$" isn't taken as the start of
                    // another formula.
                    output += units.sliced(at, found->second - at);
                }
                at = found->second;
                continue;
            }
        }
        output += units[at];
        ++at;
    }
    return {decoded(output), std::move(equations), leftAsSource};
}

QTextCharFormat placeholderFormat(QTextCharFormat around, const Equation& equation)
{
    around.setProperty(sourceKey, equation.attribute());
    // A new identifier each time, so two formulas with the same source stay distinct.
    around.setProperty(MarkdownAttributes::assetID, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return around;
}

namespace {

// The range's text as the usual plain copy has it, with formula and diagram pictures replaced.
// Sets `sawFormula` when a formula picture was among them.
QString rangeText(const QTextDocument& document, const QString& raw, int location, int length, bool& sawFormula)
{
    QString text = raw.mid(location, length);
    struct Replacement {
        qsizetype at;
        QString text;
    };
    std::vector<Replacement> replacements;
    // Changes here are one character for one, so `at` still matches the document position. Longer
    // replacements are only noted and wait until the loop is done.
    for (qsizetype at = 0; at < text.size(); ++at) {
        QChar& unit = text[at];
        switch (unit.unicode()) {
        case 0xFDD0:   // the start and end of a frame
        case 0xFDD1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            unit = u'\n';
            continue;
        case QChar::Nbsp:
            unit = u' ';
            continue;
        case QChar::ObjectReplacementCharacter:
            // Leaves the switch, not the loop: object characters alone reach the format lookup
            // below.
            break;
        default:
            continue;
        }
        // A cursor needs a non-const document, though it only reads here.
        QTextCursor cursor(const_cast<QTextDocument*>(&document));
        // charFormat describes the character before the cursor, hence the step of one past the
        // object character.
        cursor.setPosition(location + int(at) + 1);
        const QTextCharFormat format = cursor.charFormat();
        if (const auto formula = Equation::fromAttribute(format.property(sourceKey))) {
            replacements.push_back({at, formula->original});
            sawFormula = true;
        } else if (const QVariant diagram = format.property(MarkdownAttributes::mermaidSource);
                   diagram.metaType().id() == QMetaType::QString) {
            replacements.push_back({at, QStringLiteral("```mermaid\n") + diagram.toString() + QStringLiteral("\n```")});
        }
    }
    // From back to front, so the positions still to come stay right: with pictures at 2 and 10,
    // replacing 10 first leaves 2 where it was.
    for (auto replacement = replacements.rbegin(); replacement != replacements.rend(); ++replacement)
        text.replace(replacement->at, 1, replacement->text);
    return text;
}

} // namespace

std::optional<QString> copiedText(const QTextDocument& document, const std::vector<std::pair<int, int>>& ranges)
{
    if (ranges.empty())
        return std::nullopt;
    const QString raw = document.toRawText();
    // characterCount includes the separator that ends the last block, which is not text to copy.
    const qint64 textLength = std::max(qint64(document.characterCount()) - 1, qint64(0));
    QStringList texts;
    bool sawFormula = false;
    for (const auto& [location, length] : ranges) {
        // The sum is made in 64 bits, so a large location and length can't overflow. One range out
        // of bounds refuses the whole copy.
        if (location < 0 || length < 0 || qint64(location) + length > textLength)
            return std::nullopt;
        texts.push_back(rangeText(document, raw, location, length, sawFormula));
    }
    // None also when only diagrams were replaced: a formula picture is what makes this copy apply.
    if (!sawFormula)
        return std::nullopt;
    return texts.join(u'\n');
}

} // namespace vf::MarkdownMath
