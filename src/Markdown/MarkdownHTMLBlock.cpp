/*
 * Turns a block of raw HTML into one ordinary Markdown block, a heading or a paragraph, by
 * dropping tags and comments and keeping the text between them. htmlBlocks hands the text as UTF-8
 * to reduce, which walks the bytes once and asks tagAt whether a "<" opens a tag. The first closed
 * heading with text wins and discards everything else; without one, the text left is split into
 * trimmed lines and joined as a paragraph.
 */
#include "Markdown/MarkdownRenderer.h"

#include <QStringList>

#include <string>
#include <string_view>

namespace vf {

namespace {

// Plain ASCII ranges, so the bytes of a multi-byte UTF-8 character never count as letters,
// whatever the locale.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

struct Reduced {
    std::string output;
    int headingLevel = 0;     // of the heading that became the whole result, else 0
    std::string heading;
};

// The tag at `at` ("<" there): its lower-cased name, whether it closes, and the position after
// its ">"; none when the "<" is literal.
struct Tag {
    std::string name;
    bool closing = false;
    std::size_t end = 0;
};

// The name is a letter followed by letters or digits: "<h2 class=x>" gives "h2", while "a < b" and
// "<3" have no name and stay text.
std::optional<Tag> tagAt(std::string_view bytes, std::size_t at)
{
    std::size_t start = at + 1;
    Tag tag;
    if (start < bytes.size() && bytes[start] == '/') {
        if (start + 1 >= bytes.size())
            return std::nullopt;
        tag.closing = true;
        ++start;
    }
    std::size_t end = start;
    while (end < bytes.size() && (isLetter(bytes[end]) || (end > start && isDigit(bytes[end]))))
        ++end;
    if (end == start)
        return std::nullopt;
    const std::size_t close = bytes.find('>', end);
    if (close == std::string_view::npos)
        return std::nullopt;
    for (std::size_t i = start; i < end; ++i)
        tag.name.push_back(lower(bytes[i]));
    tag.end = close + 1;
    return tag;
}

// "h3" gives 3; "hr", "h7" and "header" give 0.
int headingLevel(const std::string& name)
{
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' ? name[1] - '0' : 0;
}

Reduced reduce(std::string_view bytes)
{
    Reduced result;
    std::optional<std::pair<int, std::string>> capture;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        // The search for the end starts after "<!--", so the dashes of "<!-->" can't close it. A
        // comment that never ends drops the rest of the block.
        if (c == '<' && bytes.size() - at >= 4 && bytes.substr(at + 1, 3) == "!--") {
            const std::size_t end = bytes.find("-->", at + 4);
            if (end == std::string_view::npos)
                break;
            at = end + 3;
            continue;
        }
        if (c == '<' && at + 1 < bytes.size()) {
            if (const std::optional<Tag> tag = tagAt(bytes, at)) {
                if (const int level = headingLevel(tag->name); level > 0) {
                    if (!tag->closing && !capture) {
                        capture.emplace(level, std::string());
                    } else if (tag->closing && capture && capture->first == level) {
                        const QString text = QString::fromUtf8(capture->second).trimmed();
                        // A heading of white space only is forgotten and the scan goes on, so a
                        // later heading can still win.
                        if (!text.isEmpty()) {
                            result.headingLevel = level;
                            result.heading = text.toStdString();
                            return result;
                        }
                        capture.reset();
                    }
                } else if (tag->name == "br") {
                    result.output += "  \n";
                }
                at = tag->end;
                continue;
            }
        }
        // Copying single bytes keeps UTF-8 whole, as "<" never occurs inside a multi-byte
        // character. Heading text goes to both places: if the heading never closes, the paragraph
        // must still show it.
        result.output.push_back(c);
        if (capture)
            capture->second.push_back(c);
        ++at;
    }
    return result;
}

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimHorizontal(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isHorizontalSpace(line[start]))
        ++start;
    while (end > start && isHorizontalSpace(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

} // namespace

std::optional<MarkdownBlock> htmlBlocks(const QString& html)
{
    const QByteArray utf8 = html.toUtf8();
    const Reduced reduced = reduce(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (reduced.headingLevel > 0)
        return MarkdownBlock::heading(reduced.headingLevel, QString::fromStdString(reduced.heading));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(reduced.output).split(QLatin1Char('\n'))) {
        if (QString trimmed = trimHorizontal(line); !trimmed.isEmpty())
            lines.append(std::move(trimmed));
    }
    // A block of nothing but comments or tags leaves no lines and so makes no block.
    if (lines.isEmpty())
        return std::nullopt;
    return MarkdownBlock::paragraph(lines.join(QLatin1Char('\n')));
}

} // namespace vf
