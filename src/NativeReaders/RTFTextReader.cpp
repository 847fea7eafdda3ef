/*
 * Extracts plain text and a title from RTF in one forward pass over the bytes, without building a
 * tree. The main loop handles braces and ordinary bytes and hands each backslash to the control
 * word parser; both advance the same read position. Bytes collect in a buffer, are decoded in runs
 * with the current code page, and then go to the body text, the title or nowhere, depending on the
 * group's sink. The buffer is therefore emptied before a brace is acted on or a character is
 * written directly, or text would land in the wrong place or order.
 */
#include "NativeReaders/RTFTextReader.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vf {

namespace {

// Units collected beyond the maximum, so the caller can cut at a whole character.
constexpr quint64 kSlack = 256;
constexpr qsizetype kTitleLimit = 4096;
// Bytes of plain text decoded at a time, so that a long run without control words is counted
// against the limit as it goes instead of being gathered whole first.
constexpr qsizetype kDecodeRun = 1024;

enum class Sink { text, title, skip };

// State scoped by braces: copied on '{' and restored on '}', so a nested group inherits its
// parent's sink and its own changes end with it.
struct Group {
    Sink sink = Sink::text;
    int skipAfterUnicode = 1;
    bool inInfo = false;   // inside the document information, where only the title is read
};

// The name QStringDecoder is asked for; 1250 becomes "windows-1250" through the default. A name it
// doesn't know is dealt with in setCodePage.
QByteArray codecName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 10000: return "macintosh";
    case 65001: return "UTF-8";
    default: return "windows-" + QByteArray::number(codePage);
    }
}

// Destinations whose content isn't body text. The caller asks only about a group's first word, so
// the same word later in a group has no effect.
bool isSkippedDestination(std::string_view word)
{
    static constexpr std::string_view skipped[] = {
        "fonttbl", "colortbl", "stylesheet", "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator",
        "pict", "object", "objdata", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
        "footerf", "footnote", "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore",
        "fldinst", "filetbl", "private", "author", "operator", "subject", "keywords", "comment", "doccomm",
        "company", "category", "manager", "hlinkbase", "creatim", "revtim", "printim", "buptim", "nonshppict",
        "bkmkstart", "bkmkend", "template", "userprops", "pgdsctbl", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc",
    };
    for (const std::string_view s : skipped) {
        if (word == s)
            return true;
    }
    return false;
}

// The UTF-16 unit a control word stands for, or 0 when there is none; the caller drops such words,
// which is how formatting like \b vanishes.
char16_t symbolOf(std::string_view word)
{
    static constexpr std::pair<std::string_view, char16_t> symbols[] = {
        {"emdash", u'\u2014'}, {"endash", u'\u2013'}, {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
        {"qmspace", u'\u2005'}, {"bullet", u'\u2022'}, {"lquote", u'\u2018'}, {"rquote", u'\u2019'},
        {"ldblquote", u'\u201C'}, {"rdblquote", u'\u201D'}, {"tab", u'\t'}, {"par", u'\n'}, {"line", u'\n'},
        {"sect", u'\n'}, {"page", u'\n'}, {"row", u'\n'}, {"cell", u'\t'}, {"nestcell", u'\t'},
    };
    for (const auto& [name, unit] : symbols) {
        if (word == name)
            return unit;
    }
    return 0;
}

class Reader {
public:
    Reader(QByteArrayView rtf, quint64 maxUnits) : m_in(rtf), m_room(maxUnits + kSlack) {}

    std::optional<RTFTextReader::Text> run()
    {
        if (!m_in.startsWith("{\\rtf"))
            return std::nullopt;
        // The page for a document that names none; it also makes the decoder valid before the
        // first flush.
        setCodePage(1252);
        std::vector<Group> groups;
        Group current;
        bool sawGroupStart = false;   // the next control word starts a destination
        while (m_pos < m_in.size()) {
            if (m_bytes.size() >= kDecodeRun)
                flushBytes(current);
            if (full()) {
                m_out.stoppedEarly = true;
                break;
            }
            const char c = m_in[m_pos];
            if (c == '{') {
                flushBytes(current);
                // Counts the groups already open, so the 257th nested brace rejects the whole
                // document, text read so far included.
                if (groups.size() >= RTFTextReader::depthLimit)
                    return std::nullopt;
                groups.push_back(current);
                sawGroupStart = true;
                ++m_pos;
                continue;
            }
            if (c == '}') {
                flushBytes(current);
                // A closing brace without an open group ends the reading; what was collected is
                // still returned.
                if (groups.empty())
                    break;
                current = groups.back();
                groups.pop_back();
                sawGroupStart = false;
                ++m_pos;
                continue;
            }
            if (c == '\\') {
                const bool first = sawGroupStart;
                sawGroupStart = false;
                controlWord(current, first);
                continue;
            }
            sawGroupStart = false;
            ++m_pos;
            // Raw line breaks only wrap the source: they add no text and don't use up a fallback
            // character. Breaks in the text come from control words such as \par.
            if (c == '\r' || c == '\n')
                continue;
            if (m_skipCount > 0) {
                --m_skipCount;
                continue;
            }
            if (current.sink != Sink::skip)
                m_bytes.append(c);
        }
        // A document cut off before its last brace still yields the bytes gathered.
        flushBytes(current);
        return std::move(m_out);
    }

private:
    bool full() const { return quint64(m_out.text.size()) >= m_room; }

    void setCodePage(int codePage)
    {
        m_decoder = QStringDecoder(codecName(codePage).constData());
        // Latin1 takes any byte, so an unknown page still gives text instead of leaving an invalid
        // decoder.
        if (!m_decoder.isValid())
            m_decoder = QStringDecoder(QStringConverter::Latin1);
    }

    void put(const Group& group, QStringView text)
    {
        if (group.sink == Sink::text)
            m_out.text += text;
        else if (group.sink == Sink::title) {
            // A title may arrive in several pieces, so each is appended and the whole cut to the
            // limit again. Its length doesn't count in full().
            QString title = m_out.title.value_or(QString());
            title.append(text);
            m_out.title = title.left(kTitleLimit);
        }
    }

    void flushBytes(const Group& group)
    {
        if (m_bytes.isEmpty())
            return;
        // The decoder keeps its state between calls, so a double-byte character split between two
        // runs is completed by the next one.
        const QString text = m_decoder.decode(m_bytes);
        m_bytes.clear();
        put(group, text);
    }

    // Called with m_pos on the backslash; leaves it behind the whole control, including parameter,
    // delimiter and binary data.
    void controlWord(Group& group, bool startsGroup)
    {
        ++m_pos;   // the backslash
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (c == '\'') {
            // A byte in the document's code page; bytes are decoded together (double-byte pages).
            const QByteArrayView hex = m_in.sliced(m_pos + 1, std::min<qsizetype>(2, m_in.size() - m_pos - 1));
            m_pos += 1 + hex.size();
            bool ok = false;
            const int byte = QByteArray(hex.data(), hex.size()).toInt(&ok, 16);
            if (m_skipCount > 0) {
                --m_skipCount;
                return;
            }
            // Kept undecoded: in page 932 the pair \'82\'a0 is one character, U+3042.
            if (ok && group.sink != Sink::skip)
                m_bytes.append(char(byte));
            return;
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            if (m_skipCount > 0) {
                --m_skipCount;
                return;
            }
            flushBytes(group);
            switch (c) {
            // Marks a destination that may be ignored; groups nested in it start with the same
            // sink.
            case '*': group.sink = Sink::skip; break;
            case '~': put(group, u"\u00A0"); break;
            case '_': put(group, u"\u2011"); break;
            case '{': case '}': case '\\': put(group, QString(QChar(c))); break;
            case '\n': case '\r': put(group, u"\n"); break;
            default: break;
            }
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && m_pos - start < 32 && std::isalpha(static_cast<unsigned char>(m_in[m_pos])))
            ++m_pos;
        const std::string_view word(m_in.data() + start, std::size_t(m_pos - start));
        bool hasParameter = false;
        long parameter = 0;
        const qsizetype numberStart = m_pos;
        const auto digitAt = [this](qsizetype at) {
            return at < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[at]));
        };
        // At most 11 characters, enough for -2147483648. A minus counts only with a digit behind
        // it; otherwise it stays in the text.
        if (digitAt(m_pos) || (m_pos < m_in.size() && m_in[m_pos] == '-' && digitAt(m_pos + 1))) {
            ++m_pos;
            while (m_pos < m_in.size() && m_pos - numberStart < 11 && std::isdigit(static_cast<unsigned char>(m_in[m_pos])))
                ++m_pos;
            hasParameter = true;
            parameter = std::strtol(QByteArray(m_in.data() + numberStart, m_pos - numberStart).constData(), nullptr, 10);
        }
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;   // the delimiter belongs to the control word

        // Comes before the skip checks because the bytes must be jumped in skipped groups too:
        // after \bin3 the next 3 bytes are passed over, and a brace among them would otherwise
        // unbalance the groups. A negative length counts as 0, and one too long stops at the end
        // of the input.
        if (word == "bin" && hasParameter) {
            // Binary data that may contain anything, braces included.
            m_pos = std::min<qsizetype>(m_in.size(), m_pos + std::max<long>(0, parameter));
            return;
        }
        // A control word counts as one fallback character and is ignored whatever it says.
        if (m_skipCount > 0) {
            --m_skipCount;
            return;
        }
        if (word == "u" && hasParameter) {
            flushBytes(group);
            // Values above 32767 are commonly written as negative: -3913 becomes 61623, U+F0B7. A
            // character outside the BMP arrives as two such words, whose surrogates meet in the
            // output.
            const auto unit = char16_t(parameter < 0 ? parameter + 65536 : parameter);
            put(group, QStringView(&unit, 1));
            m_skipCount = group.skipAfterUnicode;
            return;
        }
        if (word == "uc" && hasParameter) {
            // Stored in the group, so the closing brace brings back the earlier count.
            group.skipAfterUnicode = int(std::clamp<long>(parameter, 0, 16));
            return;
        }
        if (word == "ansicpg" && hasParameter) {
            // Bytes gathered so far belong to the old page and must be decoded before the switch.
            flushBytes(group);
            setCodePage(int(parameter));
            return;
        }
        if (word == "mac") {
            setCodePage(10000);
            return;
        }
        if (word == "pc") {
            setCodePage(437);
            return;
        }
        // Must come before the skip test: info itself is skipped, and its title group starts with
        // that sink copied.
        if (word == "title" && startsGroup && group.inInfo) {
            group.sink = Sink::title;
            return;
        }
        if (group.sink == Sink::skip)
            return;
        if (word == "info" && startsGroup) {
            flushBytes(group);
            group.sink = Sink::skip;
            group.inInfo = true;
            return;
        }
        if (startsGroup && isSkippedDestination(word)) {
            flushBytes(group);
            group.sink = Sink::skip;
            return;
        }
        if (const char16_t unit = symbolOf(word)) {
            flushBytes(group);
            put(group, QStringView(&unit, 1));
        }
    }

    // Not owned: the bytes must outlive the reader, which exists for one read call.
    QByteArrayView m_in;
    qsizetype m_pos = 0;
    quint64 m_room;
    QStringDecoder m_decoder;
    QByteArray m_bytes;
    int m_skipCount = 0;
    RTFTextReader::Text m_out;
};

} // namespace

std::optional<RTFTextReader::Text> RTFTextReader::read(QByteArrayView rtf, quint64 maxUnits)
{
    return Reader(rtf, maxUnits).run();
}

} // namespace vf
