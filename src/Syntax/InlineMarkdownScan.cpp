/*
 * Recognises the self-contained constructs of inline Markdown at a given position: entities,
 * autolinks, raw HTML and the parenthesised part of a link. Nothing here keeps state; each scanner
 * takes the text and an index and gives back the index just after what it matched, or a failure
 * that leaves the caller to treat the character as text. The public functions combine small
 * private scanners, which read through a bounds-checked accessor and so can look ahead freely.
 * Destinations and titles are found in the raw source first and have escapes and entities decoded
 * afterwards.
 */
#include "Syntax/InlineMarkdownScan.h"

namespace vf::inline_markdown {

namespace {

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAlnum(char16_t c) { return isLetter(c) || isDigit(c); }
bool isHexDigit(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isTagSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

// Gives zero outside the text. Zero belongs to none of the character classes here, so loops over a
// class stop at the end without a bounds check of their own.
char16_t at(QStringView s, qsizetype i) { return i >= 0 && i < s.size() ? s[i].unicode() : u'\0'; }

bool startsWith(QStringView s, qsizetype i, QStringView what)
{
    // The length test has to come first, since sliced() requires a range inside the text.
    return i >= 0 && i + what.size() <= s.size() && s.sliced(i, what.size()) == what;
}

QString codePoint(char32_t value)
{
    // CommonMark shows U+FFFD for a reference to nothing a text could hold.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    return QString::fromUcs4(&value, 1);
}

// `from` is just after "&#". "&#x41;" gives 4 * 16 + 1 = 65, "A".
std::optional<Decoded> numericEntityAt(QStringView s, qsizetype from)
{
    const bool hex = at(s, from) == u'x' || at(s, from) == u'X';
    qsizetype i = hex ? from + 1 : from;
    const qsizetype digitsFrom = i;
    char32_t value = 0;
    while (hex ? isHexDigit(at(s, i)) : isDigit(at(s, i))) {
        const char16_t c = at(s, i);
        // Setting bit 0x20 turns an upper-case letter into lower case, so "F" and "f" both give
        // 15.
        const unsigned digit = isDigit(c) ? c - u'0' : (c | 0x20) - u'a' + 10;
        value = value * (hex ? 16 : 10) + digit;
        ++i;
        // Refuses a 7th hex or an 8th decimal digit. Checked in the loop, it also keeps `value`
        // from overflowing: at most 99999999 is reached in decimal.
        if (i - digitsFrom > (hex ? 6 : 7))
            return std::nullopt;
    }
    if (i == digitsFrom || at(s, i) != u';')
        return std::nullopt;
    return Decoded {codePoint(value), i + 1};
}

// "[A-Za-z0-9+.-]" scheme letters after the first, 2 to 32 in all.
qsizetype schemeEnd(QStringView s, qsizetype from)
{
    if (!isLetter(at(s, from)))
        return -1;
    qsizetype i = from + 1;
    while (isAlnum(at(s, i)) || at(s, i) == u'+' || at(s, i) == u'.' || at(s, i) == u'-')
        ++i;
    // Gives the index of the colon itself. A single letter before it is no scheme, so "<a:b>" is
    // no autolink.
    return i - from >= 2 && i - from <= 32 && at(s, i) == u':' ? i : -1;
}

// Gives the index after the last label, or -1; the caller checks that ">" follows.
qsizetype emailEnd(QStringView s, qsizetype from)
{
    static constexpr std::u16string_view local = u".!#$%&'*+/=?^_`{|}~-";
    qsizetype i = from;
    while (isAlnum(at(s, i)) || (at(s, i) != 0 && local.find(at(s, i)) != std::u16string_view::npos))
        ++i;
    if (i == from || at(s, i) != u'@')
        return -1;
    ++i;
    for (;;) {
        // A label: letters and digits, inner hyphens, at most 63.
        const qsizetype label = i;
        while (isAlnum(at(s, i)) || (at(s, i) == u'-' && i > label))
            ++i;
        // Refuses an empty label, one that is too long and one that ends in a hyphen; the loop
        // above has already stopped at a leading hyphen.
        if (i == label || i - label > 63 || at(s, i - 1) == u'-')
            return -1;
        // A dot goes on to another label only if a letter or digit follows. Otherwise the result
        // points at the dot, where the caller's test for ">" fails.
        if (at(s, i) != u'.' || !isAlnum(at(s, i + 1)))
            return i;
        ++i;
    }
}

qsizetype tagNameEnd(QStringView s, qsizetype from)
{
    if (!isLetter(at(s, from)))
        return -1;
    qsizetype i = from + 1;
    while (isAlnum(at(s, i)) || at(s, i) == u'-')
        ++i;
    return i;
}

qsizetype skipTagSpace(QStringView s, qsizetype i)
{
    while (isTagSpace(at(s, i)))
        ++i;
    return i;
}

// One " name", " name=value" of an open tag, or -1.
qsizetype attributeEnd(QStringView s, qsizetype from)
{
    qsizetype i = skipTagSpace(s, from);
    // White space is required before a name, so in <a b="x"c="y"> the second attribute isn't
    // accepted and the whole tag stays text.
    if (i == from || !(isLetter(at(s, i)) || at(s, i) == u'_' || at(s, i) == u':'))
        return -1;
    while (isAlnum(at(s, i)) || at(s, i) == u'_' || at(s, i) == u'.' || at(s, i) == u':' || at(s, i) == u'-')
        ++i;
    const qsizetype afterName = i;
    i = skipTagSpace(s, i);
    // For a name without a value, the white space after it is given back, because the next
    // attribute needs it in front: in "<a b c>" the space before "c" was skipped while looking for
    // "=".
    if (at(s, i) != u'=')
        return afterName;
    i = skipTagSpace(s, i + 1);
    const char16_t quote = at(s, i);
    if (quote == u'"' || quote == u'\'') {
        // Runs to the next quote of the same kind, across ">" and line feeds; a backslash has no
        // meaning here.
        const qsizetype close = s.indexOf(QChar(quote), i + 1);
        return close < 0 ? -1 : close + 1;
    }
    static constexpr std::u16string_view refused = u" \t\n\f\r\"'=<>`";
    const qsizetype value = i;
    // The zero test ends the loop at the end of the text. Zero is not in the refused set, so
    // without it the loop would run on past the end.
    while (at(s, i) != 0 && refused.find(at(s, i)) == std::u16string_view::npos)
        ++i;
    return i == value ? -1 : i;
}

std::optional<qsizetype> openTagEnd(QStringView s, qsizetype from)
{
    qsizetype i = tagNameEnd(s, from);
    if (i < 0)
        return std::nullopt;
    // A malformed attribute ends the loop just as a missing one does, with `i` still in front of
    // it; the test for ">" below then refuses the tag.
    for (qsizetype next = attributeEnd(s, i); next >= 0; next = attributeEnd(s, i))
        i = next;
    i = skipTagSpace(s, i);
    if (at(s, i) == u'/')
        ++i;
    return at(s, i) == u'>' ? std::optional(i + 1) : std::nullopt;
}

std::optional<qsizetype> endAfter(QStringView s, qsizetype from, QStringView close)
{
    const qsizetype found = s.indexOf(close, from);
    return found < 0 ? std::nullopt : std::optional(found + close.size());
}

std::optional<qsizetype> commentEnd(QStringView s, qsizetype from)
{
    // The text may not start with ">" or "->", hold "--" or end with "-".
    if (startsWith(s, from, u">") || startsWith(s, from, u"->"))
        return std::nullopt;
    // Looking at the first "--" alone covers both remaining rules. In "a--b-->" it isn't followed
    // by ">", and in "a--->" the three characters found are "---", so both are refused. An empty
    // text, "<!---->", passes.
    const qsizetype dashes = s.indexOf(u"--", from);
    if (dashes < 0 || !startsWith(s, dashes, u"-->"))
        return std::nullopt;
    return dashes + 3;
}

// Needs upper-case letters and then white space: "<!DOCTYPE html>" matches, "<!doctype html>"
// stays text.
std::optional<qsizetype> declarationEnd(QStringView s, qsizetype from)
{
    qsizetype i = from;
    while (at(s, i) >= u'A' && at(s, i) <= u'Z')
        ++i;
    if (i == from || !isTagSpace(at(s, i)))
        return std::nullopt;
    return endAfter(s, i, u">");
}

// The destination of an inline link; `end` on the unit after it.
std::optional<QString> destinationAt(QStringView s, qsizetype from, qsizetype& end)
{
    qsizetype i = from;
    // Between angle brackets, spaces and unbalanced parentheses are allowed, but no line feed.
    // `end` is set on success alone.
    if (at(s, i) == u'<') {
        for (++i; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (c == u'\\' && isAsciiPunctuation(at(s, i + 1)))
                ++i;
            else if (c == u'\n' || c == u'<')
                return std::nullopt;
            else if (c == u'>') {
                end = i + 1;
                return unescaped(s.sliced(from + 1, i - from - 1));
            }
        }
        return std::nullopt;
    }
    // Open parentheses inside a bare destination. In "(a(b)c)" the first ")" takes the depth from
    // 1 to 0, and the second finds 0 and ends the destination before it. An empty destination is
    // accepted.
    int depth = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\\' && isAsciiPunctuation(at(s, i + 1)))
            ++i;
        else if (c <= u' ' || c == 0x7F)
            break;
        else if (c == u'(' && ++depth > 32)
            return std::nullopt;
        else if (c == u')' && depth-- == 0)
            break;
    }
    // Ended by a space or the end of the text with a parenthesis still open, as in "(a(b c)".
    if (depth > 0)
        return std::nullopt;
    end = i;
    return unescaped(s.sliced(from, i - from));
}

// The caller makes sure that `from` is on a quote or "(". An unescaped "(" inside a parenthesised
// title refuses it, whereas quoted titles may hold one.
std::optional<QString> titleAt(QStringView s, qsizetype from, qsizetype& end)
{
    const char16_t open = at(s, from);
    const char16_t close = open == u'(' ? u')' : open;
    for (qsizetype i = from + 1; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\\' && isAsciiPunctuation(at(s, i + 1)))
            ++i;
        else if (c == close) {
            end = i + 1;
            return unescaped(s.sliced(from + 1, i - from - 1));
        } else if (open == u'(' && c == u'(')
            return std::nullopt;
    }
    return std::nullopt;
}

// Spaces and tabs with at most one line feed among them.
qsizetype skipLinkSpace(QStringView s, qsizetype i)
{
    bool lineFeed = false;
    for (;; ++i) {
        const char16_t c = at(s, i);
        if (c == u'\n' && !lineFeed)
            lineFeed = true;
        else if (c != u' ' && c != u'\t')
            return i;
    }
}

} // namespace

// Decides which characters a backslash can escape, and also serves the flanking test for delimiter
// runs.
bool isAsciiPunctuation(char16_t c)
{
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

// Expects `from` on the "&". Without a match the caller keeps the "&" as text and goes on after
// it.
std::optional<Decoded> entityAt(QStringView s, qsizetype from)
{
    if (at(s, from + 1) == u'#')
        return numericEntityAt(s, from + 2);
    qsizetype i = from + 1;
    // Takes at most 32 characters, so a long word after "&" isn't read to its end; a longer name
    // then fails the test for ";".
    while (isAlnum(at(s, i)) && i - from <= 32)
        ++i;
    if (i == from + 1 || !isLetter(at(s, from + 1)) || at(s, i) != u';')
        return std::nullopt;
    const QStringView name = s.sliced(from + 1, i - from - 1);
    // The view is not zero-terminated, so the length goes along with the pointer.
    const auto value = namedEntity(std::u16string_view(reinterpret_cast<const char16_t*>(name.utf16()), name.size()));
    if (!value)
        return std::nullopt;
    return Decoded {QString::fromUtf16(value->data(), qsizetype(value->size())), i + 1};
}

// One pass over the source, with no second look at what was decoded: "&#38;lt;" becomes "&lt;" and
// not "<". An escaped "&" starts no entity either.
QString unescaped(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\\' && isAsciiPunctuation(at(s, i + 1))) {
            out += s[++i];
        } else if (c == u'&') {
            if (const auto entity = entityAt(s, i)) {
                out += entity->text;
                // One less than the end, because the loop adds one.
                i = entity->end - 1;
            } else {
                out += s[i];
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

std::optional<Autolink> autolinkAt(QStringView s, qsizetype from)
{
    // Once a scheme is found the result is final: if the rest doesn't fit, the e-mail form isn't
    // tried.
    if (const qsizetype colon = schemeEnd(s, from + 1); colon >= 0) {
        qsizetype i = colon + 1;
        while (i < s.size() && s[i].unicode() > u' ' && s[i] != u'<' && s[i] != u'>' && s[i].unicode() != 0x7F)
            ++i;
        if (at(s, i) != u'>')
            return std::nullopt;
        // Kept as written for both the text and the destination; backslashes and entities are not
        // decoded in an autolink.
        const QString link = s.sliced(from + 1, i - from - 1).toString();
        return Autolink {link, link, i + 1};
    }
    const qsizetype end = emailEnd(s, from + 1);
    if (end < 0 || at(s, end) != u'>')
        return std::nullopt;
    const QString address = s.sliced(from + 1, end - from - 1).toString();
    // The prefix goes into the destination alone, so the text shown remains what was typed.
    return Autolink {QStringLiteral("mailto:") + address, address, end + 1};
}

// Expects `from` on the "<". The character after it selects one form, and a failure of that form
// is final.
std::optional<qsizetype> htmlEndAt(QStringView s, qsizetype from)
{
    const qsizetype i = from + 1;
    // A closing tag may have white space after its name but no attributes, so "</a b>" stays text.
    if (at(s, i) == u'/') {
        const qsizetype name = tagNameEnd(s, i + 1);
        if (name < 0)
            return std::nullopt;
        const qsizetype close = skipTagSpace(s, name);
        return at(s, close) == u'>' ? std::optional(close + 1) : std::nullopt;
    }
    if (at(s, i) == u'?')
        return endAfter(s, i + 1, u"?>");
    if (startsWith(s, i, u"!--"))
        return commentEnd(s, i + 3);
    if (startsWith(s, i, u"![CDATA["))
        return endAfter(s, i + 8, u"]]>");
    if (at(s, i) == u'!')
        return declarationEnd(s, i + 1);
    return openTagEnd(s, i);
}

// Expects `from` on the "(" and matches up to its ")". Failure at any step refuses the whole tail,
// so the brackets before it stay literal.
std::optional<LinkTail> linkTailAt(QStringView s, qsizetype from)
{
    LinkTail tail;
    qsizetype i = skipLinkSpace(s, from + 1);
    qsizetype end = i;
    const auto destination = destinationAt(s, i, end);
    if (!destination)
        return std::nullopt;
    tail.destination = *destination;
    i = skipLinkSpace(s, end);
    const char16_t c = at(s, i);
    // A title needs white space before it. In (<a>"b") none was skipped, so the quote isn't read
    // as a title and the test for ")" fails on it.
    if (i > end && (c == u'"' || c == u'\'' || c == u'(')) {
        const auto title = titleAt(s, i, end);
        if (!title)
            return std::nullopt;
        tail.title = *title;
        i = skipLinkSpace(s, end);
    }
    if (at(s, i) != u')')
        return std::nullopt;
    tail.end = i + 1;
    return tail;
}

} // namespace vf::inline_markdown
