/*
 * Turns inline Markdown into plain text plus styled runs by way of a list of pieces linked by
 * index. The scan goes from left to right and appends pieces, noting delimiter runs and open
 * brackets on two stacks. A "]" that completes a link rewrites its opening bracket's piece in
 * place and settles the emphasis inside at once; what is left is settled when the text ends.
 * Flattening then walks the list with a stack of saved styles and joins neighbours of equal style.
 * The parser object holds all this state, so it serves one text, and flattening comes after the
 * scan.
 */
#include "Syntax/InlineMarkdown.h"

#include "Syntax/InlineMarkdownScan.h"

#include <array>
#include <cstdint>
#include <unordered_set>

namespace vf {

namespace {

using namespace inline_markdown;

enum class Kind : std::uint8_t { text, code, html, hardBreak, open, close };
enum class Span : std::uint8_t { none, emphasis, strong, strike, link, image };

// The parse is a list of pieces; spans are pairs of open and close pieces around what they hold.
struct Piece {
    Kind kind = Kind::text;
    Span span = Span::none;
    // Stays empty for breaks, opens and closes; flatten() supplies the "\n" of a break itself.
    QString text {};
    QString destination {};
    QString title {};
    // Neighbours as indices into `pieces`, -1 at either end. The vector grows during the parse,
    // which would invalidate pointers, while an index stays good.
    int prev = -1;
    int next = -1;
};

// A run of "*", "_" or "~" that may still open or close a span. `prev` and `next` link the live
// runs in text order, apart from the pieces' own links.
struct Delimiter {
    int piece = -1;
    char16_t unit = 0;
    // Characters not yet used up by a span; joinEmphasis() shortens the piece's text by the same
    // amount, so the two stay equal.
    int count = 0;
    // The length as scanned. The multiple-of-3 rule needs it after `count` has shrunk.
    int original = 0;
    bool canOpen = false;
    bool canClose = false;
    int prev = -1;
    int next = -1;
};

struct Bracket {
    int piece = -1;
    bool image = false;
    // Cleared once a link closes further in. The bracket stays on the stack all the same, so that
    // it still takes its own "]".
    bool active = true;
    // The topmost run when the bracket opened, -1 for none; the runs inside the brackets start
    // just above it.
    int delimitersBelow = -1;
};

// The neighbours of a delimiter run look past tildes, as GFM's reference parser does once
// strikethrough is on: "_a~__" closes with "__".
char32_t codePointBefore(QStringView s, qsizetype i)
{
    // The loop stops at index 0, so a tilde that starts the text is returned itself, while i == 0
    // gives -1 and counts as a line feed.
    qsizetype at = i - 1;
    while (at > 0 && s[at] == u'~')
        --at;
    if (at < 0)
        return U'\n';
    if (at >= 1 && s[at].isLowSurrogate() && s[at - 1].isHighSurrogate())
        return QChar::surrogateToUcs4(s[at - 1], s[at]);
    return s[at].unicode();
}

char32_t codePointAt(QStringView s, qsizetype i)
{
    while (i < s.size() && s[i] == u'~')
        ++i;
    if (i >= s.size())
        return U'\n';
    if (i + 1 < s.size() && s[i].isHighSurrogate() && s[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    return s[i].unicode();
}

bool isWhitespace(char32_t c)
{
    return c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' || QChar::category(c) == QChar::Separator_Space;
}

// Both tests are needed: "$", "+" or "<" are symbols to Unicode, not punctuation. The bound comes
// before the cast because U+10021 cut to 16 bits would be 0x21, "!".
bool isPunctuation(char32_t c) { return (c < 0x80 && isAsciiPunctuation(char16_t(c))) || QChar::isPunct(c); }

// Where a stretch of plain text must stop. A character with a case of its own in parse() has to be
// listed here too, or the default branch swallows it.
bool isSpecial(char16_t c)
{
    switch (c) {
    case u'\\': case u'`': case u'*': case u'_': case u'~': case u'[': case u'!': case u']': case u'<': case u'&':
    case u'\n': case u' ':
        return true;
    default:
        return false;
    }
}

class InlineParser {
public:
    explicit InlineParser(QStringView source) : s(source) {}

    void parse();
    InlineMarkdownText flatten() const;

private:
    void escape();
    void codeSpan();
    void delimiterRun();
    void spaces();
    void openBracket(bool image);
    void closeBracket();
    void angleBracket();
    void entity();

    int append(Piece piece);
    void appendText(QStringView text);
    int insertAfter(int at, Piece piece);
    int insertBefore(int at, Piece piece);
    void removePiece(int at);
    void removeDelimiter(int at);
    void processEmphasis(int bottom);
    int matchingOpener(int closer, int stop) const;
    void joinEmphasis(int opener, int closer);

    QStringView s;
    qsizetype pos = 0;
    // Removed pieces are unlinked but keep their slot, so the indices held by delimiters and
    // brackets stay valid.
    std::vector<Piece> pieces;
    int head = -1;
    int tail = -1;
    // The last piece of plain text, which more plain text extends.
    int plainTail = -1;
    std::vector<Delimiter> delimiters;
    int delimiterTop = -1;
    std::vector<Bracket> brackets;
    // Backtick run lengths with no closing run left, so that a long text of unmatched ticks stays
    // linear.
    std::unordered_set<qsizetype> unclosedTicks;
};

// Clears `plainTail`, so later plain text starts a new piece. Delimiter and bracket pieces rely on
// this: their text is cut or replaced later and must hold nothing but their own characters.
int InlineParser::append(Piece piece)
{
    piece.prev = tail;
    pieces.push_back(std::move(piece));
    const int at = int(pieces.size()) - 1;
    (tail >= 0 ? pieces[std::size_t(tail)].next : head) = at;
    tail = at;
    plainTail = -1;
    return at;
}

void InlineParser::appendText(QStringView text)
{
    if (plainTail >= 0 && plainTail == tail) {
        pieces[std::size_t(plainTail)].text += text;
        return;
    }
    append(Piece {.text = text.toString()});
    plainTail = tail;
}

// Indices are read before push_back and written after it through fresh lookups, since growth may
// move the pieces.
int InlineParser::insertAfter(int at, Piece piece)
{
    const int next = pieces[std::size_t(at)].next;
    piece.prev = at;
    piece.next = next;
    pieces.push_back(std::move(piece));
    const int made = int(pieces.size()) - 1;
    pieces[std::size_t(at)].next = made;
    (next >= 0 ? pieces[std::size_t(next)].prev : tail) = made;
    return made;
}

int InlineParser::insertBefore(int at, Piece piece)
{
    const int prev = pieces[std::size_t(at)].prev;
    piece.prev = prev;
    piece.next = at;
    pieces.push_back(std::move(piece));
    const int made = int(pieces.size()) - 1;
    pieces[std::size_t(at)].prev = made;
    (prev >= 0 ? pieces[std::size_t(prev)].next : head) = made;
    return made;
}

void InlineParser::removePiece(int at)
{
    // The piece keeps its own links and text; only its neighbours, or `head` and `tail`, are
    // pointed past it.
    Piece& piece = pieces[std::size_t(at)];
    (piece.prev >= 0 ? pieces[std::size_t(piece.prev)].next : head) = piece.next;
    (piece.next >= 0 ? pieces[std::size_t(piece.next)].prev : tail) = piece.prev;
    if (plainTail == at)
        plainTail = -1;
}

// For a run that is still linked: a second call would find `next` at -1 and reset `delimiterTop`.
// As the links are cleared here, a caller that walks the list must read `next` first.
void InlineParser::removeDelimiter(int at)
{
    Delimiter& d = delimiters[std::size_t(at)];
    if (d.prev >= 0)
        delimiters[std::size_t(d.prev)].next = d.next;
    if (d.next >= 0)
        delimiters[std::size_t(d.next)].prev = d.prev;
    else
        delimiterTop = d.prev;
    d.prev = d.next = -1;
}

void InlineParser::parse()
{
    while (pos < s.size()) {
        const char16_t c = s[pos].unicode();
        switch (c) {
        case u'\\': escape(); break;
        case u'`': codeSpan(); break;
        case u'*': case u'_': case u'~': delimiterRun(); break;
        case u' ': spaces(); break;
        case u'[': openBracket(false); break;
        case u'!':
            if (pos + 1 < s.size() && s[pos + 1] == u'[') {
                openBracket(true);
            } else {
                appendText(s.sliced(pos, 1));
                ++pos;
            }
            break;
        case u']': closeBracket(); break;
        case u'<': angleBracket(); break;
        case u'&': entity(); break;
        case u'\n':
            appendText(u"\n");
            ++pos;
            break;
        default: {
            qsizetype end = pos + 1;
            while (end < s.size() && !isSpecial(s[end].unicode()))
                ++end;
            appendText(s.sliced(pos, end - pos));
            pos = end;
        }
        }
    }
    // Settles the runs not already settled inside a link or image.
    processEmphasis(-1);
}

void InlineParser::escape()
{
    // At the end of the text the zero is no punctuation, so a final backslash is kept as text.
    const char16_t next = pos + 1 < s.size() ? s[pos + 1].unicode() : u'\0';
    if (next == u'\n') {
        append(Piece {.kind = Kind::hardBreak});
        pos += 2;
    } else if (isAsciiPunctuation(next)) {
        appendText(s.sliced(pos + 1, 1));
        pos += 2;
    } else {
        appendText(u"\\");
        ++pos;
    }
}

void InlineParser::codeSpan()
{
    qsizetype open = pos;
    while (open < s.size() && s[open] == u'`')
        ++open;
    const qsizetype length = open - pos;
    qsizetype close = -1;
    // The search below runs to the end of the text, so once it has failed for a length, it would
    // fail for each later run of that length too.
    if (!unclosedTicks.contains(length)) {
        for (qsizetype i = open; i < s.size();) {
            if (s[i] != u'`') {
                ++i;
                continue;
            }
            qsizetype run = i;
            while (run < s.size() && s[run] == u'`')
                ++run;
            if (run - i == length) {
                close = i;
                break;
            }
            // Skips the whole run, so that two ticks out of a run of three can't close a span
            // opened by two.
            i = run;
        }
        if (close < 0)
            unclosedTicks.insert(length);
    }
    // The unmatched run becomes text as a whole. Going on after its first tick would read the rest
    // as a shorter run, which might then find a partner.
    if (close < 0) {
        appendText(s.sliced(pos, length));
        pos = open;
        return;
    }
    QString code = s.sliced(open, close - open).toString();
    code.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // One space goes from each side unless there is nothing but spaces, which lets code begin or
    // end with a tick: "`` `a` ``" holds " `a` " and gives "`a`".
    if (code.size() >= 2 && code.front() == u' ' && code.back() == u' '
        && code.count(QLatin1Char(' ')) != code.size())
        code = code.mid(1, code.size() - 2);
    append(Piece {.kind = Kind::code, .text = code});
    pos = close + length;
}

void InlineParser::delimiterRun()
{
    const char16_t unit = s[pos].unicode();
    qsizetype end = pos;
    while (end < s.size() && s[end] == unit)
        ++end;
    const int count = int(end - pos);
    const char32_t before = codePointBefore(s, pos);
    const char32_t after = codePointAt(s, end);
    // A run can open when text follows it closely and close when text precedes it closely. Next to
    // punctuation this holds only if the other side is white space or punctuation as well.
    const bool left = !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
    const bool right = !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
    bool canOpen = left;
    bool canClose = right;
    // Underscores inside a word do nothing: both runs in "a_b_c" touch letters on both sides, so
    // `left` and `right` are true and neither side is punctuation. With "*" the same runs would
    // give emphasis.
    if (unit == u'_') {
        canOpen = left && (!right || isPunctuation(before));
        canClose = right && (!left || isPunctuation(after));
    }
    // The characters are appended as text before it is known whether they will style anything; a
    // run that finds no partner needs no further work to show literally.
    const int piece = append(Piece {.text = s.sliced(pos, count).toString()});
    pos = end;
    // Three tildes or more strike nothing.
    if ((unit == u'~' && count > 2) || !(canOpen || canClose))
        return;
    delimiters.push_back(Delimiter {piece, unit, count, count, canOpen, canClose, delimiterTop, -1});
    const int made = int(delimiters.size()) - 1;
    if (delimiterTop >= 0)
        delimiters[std::size_t(delimiterTop)].next = made;
    delimiterTop = made;
}

void InlineParser::spaces()
{
    qsizetype end = pos;
    while (end < s.size() && s[end] == u' ')
        ++end;
    // Takes the spaces and the line feed together, so "a  \nb" gives "a", a break and "b". Two
    // spaces at the end of the text are no break and stay.
    if (end - pos >= 2 && end < s.size() && s[end] == u'\n') {
        append(Piece {.kind = Kind::hardBreak});
        pos = end + 1;
        return;
    }
    appendText(s.sliced(pos, end - pos));
    pos = end;
}

void InlineParser::openBracket(bool image)
{
    const qsizetype length = image ? 2 : 1;
    // A piece of its own, which closeBracket() turns into the open piece of a link or image, or
    // leaves as literal text.
    const int piece = append(Piece {.text = s.sliced(pos, length).toString()});
    brackets.push_back(Bracket {piece, image, true, delimiterTop});
    pos += length;
}

void InlineParser::closeBracket()
{
    ++pos;
    if (brackets.empty()) {
        appendText(u"]");
        return;
    }
    const Bracket bracket = brackets.back();
    // Popped whether or not a link comes of it: a "]" uses up the nearest "[" either way.
    brackets.pop_back();
    const auto tail = bracket.active && pos < s.size() && s[pos] == u'(' ? linkTailAt(s, pos) : std::nullopt;
    // Without a "(…)" it would be a reference, and inline text has no definitions.
    if (!tail) {
        appendText(u"]");
        return;
    }
    const Span span = bracket.image ? Span::image : Span::link;
    Piece& open = pieces[std::size_t(bracket.piece)];
    // Replaces the "[" or "![" by an open piece while keeping its place in the list. `open` must
    // not be used after the append() below, which may move the pieces.
    open = Piece {.kind = Kind::open, .span = span, .destination = tail->destination, .title = tail->title,
                  .prev = open.prev, .next = open.next};
    append(Piece {.kind = Kind::close, .span = span});
    // Must run before the scan goes on, so that runs inside the link aren't left to pair with
    // later ones. In "*a [b*](u)" the second star finds no opener above the bracket and is dropped
    // from the stack.
    processEmphasis(bracket.delimitersBelow);
    // A link holds no other link.
    if (!bracket.image)
        for (Bracket& earlier : brackets)
            earlier.active = earlier.image && earlier.active;
    pos = tail->end;
}

void InlineParser::angleBracket()
{
    if (const auto link = autolinkAt(s, pos)) {
        append(Piece {.kind = Kind::open, .span = Span::link, .destination = link->destination});
        // Goes in without being scanned, so "*" or "_" in an address styles nothing.
        append(Piece {.text = link->text});
        append(Piece {.kind = Kind::close, .span = Span::link});
        pos = link->end;
    } else if (const auto end = htmlEndAt(s, pos)) {
        append(Piece {.kind = Kind::html, .text = s.sliced(pos, *end - pos).toString()});
        pos = *end;
    } else {
        appendText(u"<");
        ++pos;
    }
}

void InlineParser::entity()
{
    if (const auto decoded = entityAt(s, pos)) {
        // Decoded characters are plain text and are not scanned again: "&#42;" shows a star that
        // can't open emphasis.
        appendText(decoded->text);
        pos = decoded->end;
    } else {
        appendText(u"&");
        ++pos;
    }
}

// The nearest opener below `closer` of the same unit, or -1, skipping a pair whose lengths add
// up to a multiple of 3 when one side could go both ways. A strikethrough opener of another
// length is still the one found (and strikes nothing), as in GFM's reference parser.
int InlineParser::matchingOpener(int closer, int stop) const
{
    const Delimiter& c = delimiters[std::size_t(closer)];
    for (int at = c.prev; at >= 0 && at != stop; at = delimiters[std::size_t(at)].prev) {
        const Delimiter& o = delimiters[std::size_t(at)];
        if (o.unit != c.unit || !o.canOpen)
            continue;
        // In "*a**b*" the "**" could go both ways, and 1 + 2 = 3 keeps it from closing the first
        // star. The last star skips the "**" for the same reason and matches the first, 1 + 1 = 2,
        // so the "**" stays literal inside the emphasis.
        const bool odd = (c.canOpen || o.canClose) && (o.original + c.original) % 3 == 0
                         && !(o.original % 3 == 0 && c.original % 3 == 0);
        if (!odd)
            return at;
    }
    return -1;
}

// Both runs give up characters on the side facing the content, and the new pieces go right next to
// them. So "***a***" first puts strong around "a" with 2 of 3 characters, then the same two runs
// put emphasis outside that with the last one. The references survive because only `pieces` grows
// here.
void InlineParser::joinEmphasis(int opener, int closer)
{
    Delimiter& o = delimiters[std::size_t(opener)];
    Delimiter& c = delimiters[std::size_t(closer)];
    // For tildes processEmphasis() has already checked that both counts are equal, so both runs
    // are used up.
    const int use = c.unit == u'~' ? c.count : (o.count >= 2 && c.count >= 2 ? 2 : 1);
    const Span span = c.unit == u'~' ? Span::strike : use == 2 ? Span::strong : Span::emphasis;
    o.count -= use;
    c.count -= use;
    pieces[std::size_t(o.piece)].text.chop(use);
    pieces[std::size_t(c.piece)].text.remove(0, use);
    insertAfter(o.piece, Piece {.kind = Kind::open, .span = span});
    insertBefore(c.piece, Piece {.kind = Kind::close, .span = span});
    // Runs between the pair can no longer match, or spans would overlap: in "*a _b* c_" the first
    // underscore goes here, and the last one finds no opener.
    while (o.next != closer)
        removeDelimiter(o.next);
    if (o.count == 0) {
        removePiece(o.piece);
        removeDelimiter(opener);
    }
}

void InlineParser::processEmphasis(int bottom)
{
    // Where the search for an opener may stop, by unit, whether the closer could also open, and
    // its length modulo 3: below it no opener was found for such a closer before.
    std::array<int, 18> openersBottom;
    openersBottom.fill(bottom);
    // Starts at the lowest run above `bottom`; without one, it walks down from the top to the
    // first run of all.
    int closer = bottom >= 0 ? delimiters[std::size_t(bottom)].next : -1;
    if (bottom < 0)
        for (closer = delimiterTop; closer >= 0 && delimiters[std::size_t(closer)].prev >= 0;)
            closer = delimiters[std::size_t(closer)].prev;
    while (closer >= 0) {
        Delimiter& c = delimiters[std::size_t(closer)];
        if (!c.canClose) {
            closer = c.next;
            continue;
        }
        const int unit = c.unit == u'*' ? 0 : c.unit == u'_' ? 1 : 2;
        // Six slots per unit: "_" of length 4 that could also open gets 6 + 3 + 1 = 10, and the
        // highest key is 12 + 3 + 2 = 17.
        const std::size_t key = std::size_t(unit * 6 + (c.canOpen ? 3 : 0) + c.original % 3);
        const int opener = matchingOpener(closer, openersBottom[key]);
        // "~a~~" strikes nothing, but the closer stays linked and may still open a later span.
        if (opener >= 0 && c.unit == u'~' && delimiters[std::size_t(opener)].count != c.count) {
            closer = c.next;
            continue;
        }
        if (opener >= 0) {
            joinEmphasis(opener, closer);
            // A closer with characters left goes round again to look for another opener; each join
            // lowers its count, so this ends.
            if (delimiters[std::size_t(closer)].count == 0) {
                const int next = delimiters[std::size_t(closer)].next;
                removePiece(delimiters[std::size_t(closer)].piece);
                removeDelimiter(closer);
                closer = next;
            }
            continue;
        }
        openersBottom[key] = c.prev;
        // Read before the removal, which clears it. A run that could also open is kept for later
        // closers.
        const int next = c.next;
        if (!c.canOpen)
            removeDelimiter(closer);
        closer = next;
    }
    // Runs that found no partner leave the stack, while their pieces remain as literal text.
    while (delimiterTop >= 0 && delimiterTop != bottom)
        removeDelimiter(delimiterTop);
}

InlineMarkdownText InlineParser::flatten() const
{
    InlineMarkdownText out;
    InlineRun style;
    // The style to go back to at each open span's close; inside an image only its alt text counts.
    std::vector<InlineRun> saved;
    int imageDepth = 0;
    const auto add = [&](const QString& text, unsigned intents) {
        if (text.isEmpty())
            return;
        InlineRun run = style;
        // Inside an image the piece's own intent is dropped, but those from around the image hold:
        // "![a *b* `c`](u)" is one run "a b c".
        run.intents |= imageDepth > 0 ? 0 : intents;
        run.start = out.text.size();
        run.length = text.size();
        out.text += text;
        // Each tag stays a run of its own: "<br><br>" is two breaks.
        if (!out.runs.empty() && out.runs.back().sameStyle(run) && !(run.intents & InlineRun::inlineHTML))
            out.runs.back().length += run.length;
        else
            out.runs.push_back(std::move(run));
    };
    for (int at = head; at >= 0; at = pieces[std::size_t(at)].next) {
        const Piece& piece = pieces[std::size_t(at)];
        switch (piece.kind) {
        case Kind::text: add(piece.text, 0); break;
        case Kind::code: add(piece.text, InlineRun::code); break;
        case Kind::html: add(piece.text, InlineRun::inlineHTML); break;
        // Breaks in a row have the same style, so two of them become one run of length 2.
        case Kind::hardBreak: add(QStringLiteral("\n"), InlineRun::lineBreak); break;
        case Kind::open:
            // Saved for every open piece, even inside an image where the style doesn't change,
            // because each close pops one entry.
            saved.push_back(style);
            if (imageDepth > 0) {
                // Counts images within images, so that the inner close doesn't end the outer alt
                // text.
                imageDepth += piece.span == Span::image;
                break;
            }
            switch (piece.span) {
            case Span::emphasis: style.intents |= InlineRun::emphasized; break;
            case Span::strong: style.intents |= InlineRun::stronglyEmphasized; break;
            case Span::strike: style.intents |= InlineRun::strikethrough; break;
            case Span::link: style.link = piece.destination; style.title = piece.title; break;
            // `link` is left alone, so an image inside a link carries both destinations, while its
            // title replaces the link's even when empty.
            case Span::image: style.image = piece.destination; style.title = piece.title; ++imageDepth; break;
            case Span::none: break;
            }
            break;
        case Kind::close:
            imageDepth -= piece.span == Span::image;
            style = saved.back();
            saved.pop_back();
            break;
        }
    }
    return out;
}

} // namespace

namespace InlineMarkdown {

InlineMarkdownText parse(QStringView text)
{
    // A fresh parser for each call. The result owns its strings, so `text` need only live until
    // the return.
    InlineParser parser(text);
    parser.parse();
    return parser.flatten();
}

} // namespace InlineMarkdown

} // namespace vf
