/*
 * Judges a text as strict JSON, JSON5 or neither, and re-indents it, both by walking its UTF-16
 * units without building values. validate runs a Reader over the text strictly and, if that fails,
 * runs a fresh one with the JSON5 rules, whose stopping point gives the error line. format is a
 * separate token pass that checks no grammar: it copies strings and scalars unit for unit and lays
 * out the whitespace anew. It shares its token helpers with inlineArray and mayHoldExtendedSyntax,
 * and these know double-quoted strings and strict JSON whitespace only.
 */
#include "Syntax/JSONFormatter.h"

#include <vector>

namespace vf::JSONFormatter {

namespace {

using Units = const char16_t*;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isJSONSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// One reading of the text, strict or JSON5, with an explicit stack instead of recursion.
class Reader {
public:
    // Keeps a pointer into the text's own buffer, so the QString must outlive the Reader and stay
    // unchanged while it reads.
    Reader(const QString& text, bool json5)
        : u(reinterpret_cast<Units>(text.utf16()))
        , n(text.size())
        , json5(json5)
    {
    }

    // The position of the first error, or none.
    std::optional<qsizetype> read()
    {
        // The OrClose states follow an opening bracket, where the closing one may come at once;
        // the plain value and key states demand an item. The stack holds the opening brackets not
        // yet closed.
        enum class State { value, valueOrClose, keyOrClose, key, colon, afterValue };
        State state = State::value;
        std::vector<char16_t> stack;
        while (true) {
            // An unterminated comment has moved i to the end, so the error is reported there.
            if (!skipSpace())
                return i;
            if (i >= n) {
                // The end is fine only after a whole value with no bracket open. An empty text is
                // still in the value state and fails at position 0.
                if (state == State::afterValue && stack.empty())
                    return std::nullopt;
                return i;
            }
            const char16_t c = u[i];
            switch (state) {
            case State::value:
            case State::valueOrClose:
                // This state is entered only with a "[" on top of the stack, so the pop always
                // meets its own bracket.
                if (state == State::valueOrClose && c == u']') {
                    stack.pop_back();
                    ++i;
                    state = State::afterValue;
                } else if (c == u'{' || c == u'[') {
                    stack.push_back(c);
                    ++i;
                    state = c == u'{' ? State::keyOrClose : State::valueOrClose;
                } else {
                    if (!scalar())
                        return i;
                    state = State::afterValue;
                }
                break;
            case State::keyOrClose:
            case State::key:
                // The key state follows a comma, so strict reading refuses {"a":1,} here while
                // JSON5 lets the brace close the object.
                if (c == u'}' && (state == State::keyOrClose || json5)) {
                    stack.pop_back();
                    ++i;
                    state = State::afterValue;
                } else {
                    if (!key())
                        return i;
                    state = State::colon;
                }
                break;
            case State::colon:
                if (c != u':')
                    return i;
                ++i;
                state = State::value;
                break;
            case State::afterValue:
                // With nothing open, one value is the whole text: "1 2" stops on the 2.
                if (stack.empty())
                    return i;
                if (c == u',') {
                    ++i;
                    // After a comma in an array JSON5 may close at once, as in [1,], but [1,,2]
                    // still fails because a comma starts no scalar.
                    state = stack.back() == u'{' ? State::key : (json5 ? State::valueOrClose : State::value);
                } else if ((c == u'}' && stack.back() == u'{') || (c == u']' && stack.back() == u'[')) {
                    // The state stays afterValue, since the container just closed is itself a
                    // finished value of the one around it.
                    stack.pop_back();
                    ++i;
                } else {
                    return i;
                }
                break;
            }
        }
    }

private:
    bool isSpace(char16_t c) const
    {
        if (isJSONSpace(c))
            return true;
        // JSON5 also takes vertical tab, form feed, the byte order mark, the line and paragraph
        // separators and the Unicode space separators.
        return json5
            && (c == 0x0B || c == 0x0C || c == 0xA0 || c == 0x2028 || c == 0x2029 || c == 0xFEFF
                || QChar::category(c) == QChar::Separator_Space);
    }

    // False for an unterminated comment.
    bool skipSpace()
    {
        while (i < n) {
            if (isSpace(u[i])) {
                ++i;
            } else if (json5 && u[i] == u'/' && i + 1 < n && u[i + 1] == u'/') {
                // Stops on the line end without taking it; the next round of the outer loop skips
                // it as whitespace.
                while (i < n && u[i] != u'\n' && u[i] != u'\r' && u[i] != 0x2028 && u[i] != 0x2029)
                    ++i;
            } else if (json5 && u[i] == u'/' && i + 1 < n && u[i + 1] == u'*') {
                qsizetype j = i + 2;
                while (j + 1 < n && !(u[j] == u'*' && u[j + 1] == u'/'))
                    ++j;
                if (j + 1 >= n) {
                    i = n;
                    return false;
                }
                i = j + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool word(std::u16string_view w)
    {
        // The length test comes first, so the view never reaches past the text. A mismatch leaves
        // i where it was, and the next word or number can be tried from the same place. What
        // follows the word is left to read(), which stops on the x of "truex".
        if (n - i < qsizetype(w.size()) || std::u16string_view(u + i, w.size()) != w)
            return false;
        i += qsizetype(w.size());
        return true;
    }

    bool scalar()
    {
        const char16_t c = u[i];
        if (c == u'"' || (json5 && c == u'\''))
            return string();
        if (word(u"true") || word(u"false") || word(u"null"))
            return true;
        return number();
    }

    static bool identifierStart(char16_t c)
    {
        // Units from 0x80 up count as letters, so both halves of a surrogate pair pass one at a
        // time.
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' || c >= 0x80;
    }

    bool key()
    {
        const char16_t c = u[i];
        if (c == u'"' || (json5 && c == u'\''))
            return string();
        if (!json5 || !(identifierStart(c) || c == u'\\'))
            return false;
        while (i < n && (identifierStart(u[i]) || isDigit(u[i]) || u[i] == u'\\')) {
            if (u[i] == u'\\') {
                if (!(i + 5 < n && u[i + 1] == u'u' && isHex(u[i + 2]) && isHex(u[i + 3]) && isHex(u[i + 4])
                      && isHex(u[i + 5])))
                    return false;
                i += 6;
            } else {
                ++i;
            }
        }
        return true;
    }

    bool string()
    {
        // Steps over the opening quote and remembers which one it was: in JSON5 the other kind of
        // quote is plain content.
        const char16_t quote = u[i++];
        while (i < n) {
            const char16_t c = u[i];
            if (c == quote) {
                ++i;
                return true;
            }
            if (c == u'\\') {
                if (++i >= n)
                    return false;
                const char16_t e = u[i];
                if (e == u'u') {
                    // i is on the "u" here, so the four hex digits are at i + 1 to i + 4 and the
                    // step is five.
                    if (!(i + 4 < n && isHex(u[i + 1]) && isHex(u[i + 2]) && isHex(u[i + 3]) && isHex(u[i + 4])))
                        return false;
                    i += 5;
                } else if (std::u16string_view(u"\"\\/bfnrt").find(e) != std::u16string_view::npos) {
                    ++i;
                } else if (!json5) {
                    return false;
                } else if (e == u'x') {
                    if (!(i + 2 < n && isHex(u[i + 1]) && isHex(u[i + 2])))
                        return false;
                    i += 3;
                } else if (e >= u'1' && e <= u'9') {
                    // JSON5 forbids the digits 1 to 9 after a backslash.
                    return false;
                } else if (e == u'\r' && i + 1 < n && u[i + 1] == u'\n') {
                    // CR LF is one line continuation. Taking the CR alone would leave the LF to be
                    // refused below as a bare line break.
                    i += 2;
                } else {
                    ++i;   // any other character, a line continuation included, stands for itself
                }
                continue;
            }
            // A bare line break ends neither kind of string properly; strict JSON refuses the
            // other control characters too.
            if (c == u'\n' || c == u'\r' || (!json5 && c < 0x20))
                return false;
            ++i;
        }
        return false;
    }

    qsizetype digits()
    {
        const qsizetype start = i;
        while (i < n && isDigit(u[i]))
            ++i;
        return i - start;
    }

    bool number()
    {
        if (u[i] == u'-' || (json5 && u[i] == u'+'))
            ++i;
        if (i >= n)
            return false;
        if (json5 && (word(u"Infinity") || word(u"NaN")))
            return true;
        if (json5 && u[i] == u'0' && i + 1 < n && (u[i + 1] == u'x' || u[i + 1] == u'X')) {
            i += 2;
            const qsizetype start = i;
            while (i < n && isHex(u[i]))
                ++i;
            // "0x" needs at least one hex digit after it.
            return i > start;
        }
        qsizetype whole = 0;
        // A leading zero stands alone: of "01" only the 0 is taken, and read() then stops on the
        // 1.
        if (u[i] == u'0') {
            ++i;
            whole = 1;
        } else {
            whole = digits();
        }
        qsizetype fraction = 0;
        bool point = false;
        if (i < n && u[i] == u'.') {
            point = true;
            ++i;
            fraction = digits();
            if (!json5 && fraction == 0)
                return false;
        }
        // Digits are needed on one side of the point. In JSON5 ".5" has whole 0 and fraction 1 and
        // passes, "5." passes through whole, and "." fails. Strict reading needs whole digits, and
        // has already refused "5." above.
        if (whole == 0 && (!json5 || !point || fraction == 0))
            return false;
        if (i < n && (u[i] == u'e' || u[i] == u'E')) {
            ++i;
            if (i < n && (u[i] == u'+' || u[i] == u'-'))
                ++i;
            if (digits() == 0)
                return false;
        }
        return true;
    }

    Units u;
    qsizetype n;
    bool json5;
    // The one read position, moved by all the reading methods; wherever it stands when one of them
    // fails becomes the error position.
    qsizetype i = 0;
};

// Takes the index of the opening quote and gives the one after the closing quote. An escape is
// skipped as a pair, which can carry j to n + 1, so an unterminated string returns n itself.
qsizetype stringEnd(Units u, qsizetype n, qsizetype from)
{
    qsizetype j = from + 1;
    while (j < n) {
        if (u[j] == u'\\')
            j += 2;
        else if (u[j] == u'"')
            return j + 1;
        else
            ++j;
    }
    return n;
}

bool isDelimiter(char16_t c)
{
    return isJSONSpace(c) || c == u'"' || c == u',' || c == u':' || c == u'[' || c == u']' || c == u'{' || c == u'}';
}

qsizetype scalarEnd(Units u, qsizetype n, qsizetype from)
{
    qsizetype j = from;
    while (j < n && !isDelimiter(u[j]))
        ++j;
    // At least one unit is taken even when from is on a delimiter, so the callers' loops always
    // move on.
    return std::max(j, from + 1);
}

qsizetype skipSpace(Units u, qsizetype n, qsizetype from)
{
    while (from < n && isJSONSpace(u[from]))
        ++from;
    return from;
}

// The array on one line, and the index after its closing bracket; none when it cannot be.
std::optional<std::pair<std::u16string, qsizetype>> inlineArray(Units u, qsizetype n, qsizetype from)
{
    std::u16string line = u"[";
    // Values and commas must alternate; this flips after each of them.
    bool expectValue = true;
    int values = 0;
    qsizetype j = from + 1;
    while (true) {
        // Tested before the closing bracket is added, so a finished line can be one unit longer
        // than the limit.
        if (qsizetype(line.size()) > inlineArrayLimit)
            return std::nullopt;
        j = skipSpace(u, n, j);
        if (j >= n)
            return std::nullopt;
        const char16_t c = u[j];
        if (c == u']') {
            // A comma right before the bracket, as in [1,], is left to the multi-line layout.
            if (expectValue && values > 0)
                return std::nullopt;
            line += u']';
            return std::pair{std::move(line), j + 1};
        }
        if (expectValue) {
            // Nested containers and missing values refuse the single line, so only arrays of
            // scalars stay on it.
            if (c == u',' || c == u':' || c == u'[' || c == u'{')
                return std::nullopt;
            const qsizetype e = c == u'"' ? stringEnd(u, n, j) : scalarEnd(u, n, j);
            line.append(u + j, std::size_t(e - j));
            j = e;
            ++values;
        } else {
            if (c != u',')
                return std::nullopt;
            line += u", ";
            ++j;
        }
        expectValue = !expectValue;
        if (j >= n)
            return std::nullopt;
    }
}

} // namespace

Validity validate(const QString& text)
{
    // The strict reading goes first, because strict JSON would pass as JSON5 too and be reported
    // as extended.
    if (!Reader(text, false).read())
        return Validity::valid();
    const auto error = Reader(text, true).read();
    if (!error)
        return Validity::extended();
    const qsizetype at = std::min(*error, text.size());
    // The line is one more than the line feeds before the error. In "{\n  x\n}" reading stops on
    // the brace where a colon is due, after two line feeds, so the answer is 3.
    int line = 1;
    for (qsizetype k = 0; k < at; ++k) {
        if (text[k] == u'\n')
            ++line;
    }
    return Validity::invalid(line);
}

QString format(const QString& text)
{
    const qsizetype n = text.size();
    if (n > unitLimit)
        return text;
    const Units u = reinterpret_cast<Units>(text.utf16());
    std::u16string out;
    out.reserve(std::size_t(n + n / 2));
    int depth = 0;
    // Indents by the depth at the time of the call, so depth must be changed before calling it.
    const auto newline = [&] {
        out += u'\n';
        out.append(std::size_t(depth) * 2, u' ');
    };
    qsizetype i = 0;
    while (i < n) {
        // Indentation can make a short text long, so the output is measured at each token as well
        // as the input at the start. The check after the loop covers the last token.
        if (qsizetype(out.size()) > unitLimit)
            return text;
        const char16_t c = u[i];
        if (isJSONSpace(c)) {
            ++i;
        } else if (c == u'"') {
            const qsizetype e = stringEnd(u, n, i);
            out.append(u + i, std::size_t(e - i));
            i = e;
        } else if (c == u',') {
            out += u',';
            newline();
            ++i;
        } else if (c == u':') {
            out += u": ";
            ++i;
        } else if (c == u'{' || c == u'[') {
            const char16_t close = c == u'{' ? u'}' : u']';
            // Looks past whitespace for the matching bracket, so "{ }" becomes "{}" and takes no
            // level of depth.
            const qsizetype j = skipSpace(u, n, i + 1);
            if (j < n && u[j] == close) {
                out += c;
                out += close;
                i = j + 1;
                continue;
            }
            if (c == u'[') {
                // {"a":[1,2]} gets its array as [1, 2] on the line of its key. When inlineArray
                // declines, i has not moved and the bracket is laid out over several lines.
                if (auto line = inlineArray(u, n, i)) {
                    out += line->first;
                    i = line->second;
                    continue;
                }
            }
            out += c;
            if (depth == depthLimit)
                return text;
            ++depth;
            newline();
            ++i;
        } else if (c == u'}' || c == u']') {
            // Stops at zero on a surplus closing bracket; a negative depth would turn into a huge
            // count of spaces in newline.
            depth = std::max(0, depth - 1);
            newline();
            out += c;
            ++i;
        } else {
            const qsizetype e = scalarEnd(u, n, i);
            out.append(u + i, std::size_t(e - i));
            i = e;
        }
    }
    if (qsizetype(out.size()) > unitLimit)
        return text;
    return QString::fromUtf16(out.data(), qsizetype(out.size()));
}

bool mayHoldExtendedSyntax(const QString& text)
{
    const Units u = reinterpret_cast<Units>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (u[i] == u'"') {
            i = stringEnd(u, n, i) - 1;
        } else if (u[i] == u'\'' || (u[i] == u'/' && i + 1 < n && (u[i + 1] == u'/' || u[i + 1] == u'*'))) {
            return true;
        }
    }
    return false;
}

} // namespace vf::JSONFormatter
