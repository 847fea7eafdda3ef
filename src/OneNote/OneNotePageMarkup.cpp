/*
 * Turns a page's content tree into one HTML document of limited size and gathers the pictures that
 * document shows. The constructor sets the limits, then a Writer walks the tree once: title and
 * outlines go to elements(), which hands items to content(), and that picks the paragraph, table,
 * picture or file writer; table cells lead back to elements(). Openings and text are charged
 * against the room left, and the first that doesn't fit sets a flag that stops all later budgeted
 * output. Closings are not charged, so the document may end somewhat past the limit but stays
 * balanced.
 */
#include "OneNote/OneNotePageMarkup.h"

#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewWeb/HTMLPreviewMarkup.h"
#include "Support/DisplayText.h"
#include "Support/Format.h"

#include <QByteArrayView>
#include <QChar>
#include <QCoreApplication>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <variant>

namespace vf {

namespace {

// The page's own style sheet (967 bytes, no final line feed): it follows the system's light or
// dark look and needs nothing from outside the document.
constexpr char styleBlock[] =
    "<meta name=\"color-scheme\" content=\"light dark\"><style>\n"
    "body { margin: 0 auto; max-width: 52rem; padding: 20px clamp(16px, 5vw, 40px) 40px;\n"
    "  font: 14px/1.45 -apple-system, sans-serif; overflow-wrap: anywhere; }\n"
    "header { font-size: 1.6em; font-weight: 300; padding-bottom: 6px; margin-bottom: 18px;\n"
    "  border-bottom: 1px solid #8884; }\n"
    "header > .item ~ .item { font-size: 0.55em; color: GrayText; }\n"
    "section { margin: 0 0 18px; }\n"
    ".item { display: flex; gap: 6px; }\n"
    ".mark { flex: none; min-width: 1.2em; text-align: right; }\n"
    ".body { flex: 1; min-width: 0; }\n"
    ".body > .item { margin-left: 1.5em; }\n"
    "p { margin: 0; min-height: 1.45em; white-space: pre-wrap; }\n"
    "img { max-width: 100%; height: auto; }\n"
    "table { border-collapse: collapse; margin: 4px 0; }\n"
    "td { border: 1px solid #8886; padding: 4px 6px; vertical-align: top; }\n"
    ".chip { display: inline-block; padding: 2px 8px; margin: 2px 0; border: 1px solid #8886; border-radius: 6px; }\n"
    ".size, .note { color: GrayText; }\n"
    "</style>";

// Openings are named because some are first measured with reserve() and then appended; one
// constant keeps the bytes asked for and the bytes written the same.
constexpr QByteArrayView itemOpen = "<div class=\"item\">";
constexpr QByteArrayView bodyOpen = "<div class=\"body\">";
constexpr QByteArrayView divClose = "</div>";
constexpr QByteArrayView sectionOpen = "<section>";
constexpr QByteArrayView cellOpen = "<td>"; // "<tr>" is as long

// Pictures wider than this (in points) are shown at their natural width.
constexpr double widthLimit = 100'000;

// Labels, bullets, file names, sizes and link addresses enter the markup through here. Run text
// does not: text() escapes that itself so that it can stop at the limit.
QByteArray escapedUtf8(const QString& text)
{
    return HTMLPreviewMarkup::escaped(text).toUtf8();
}

// Expects a scalar that cleaned() has let through, so no surrogate. U+20AC, for example, takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(QByteArray& out, char32_t scalar)
{
    if (scalar < 0x80) {
        out.append(char(scalar));
    } else if (scalar < 0x800) {
        out.append(char(0xC0 | (scalar >> 6)));
        out.append(char(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.append(char(0xE0 | (scalar >> 12)));
        out.append(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.append(char(0x80 | (scalar & 0x3F)));
    } else {
        out.append(char(0xF0 | (scalar >> 18)));
        out.append(char(0x80 | ((scalar >> 12) & 0x3F)));
        out.append(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.append(char(0x80 | (scalar & 0x3F)));
    }
}

// Must agree with the branches of appendUtf8(): text() charges this length before it writes the
// bytes.
qsizetype utf8Length(char32_t scalar)
{
    return scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
}

// The character reference HTMLPreviewMarkup::escaped writes for `scalar`, or nothing; kept here
// so that a run's text is escaped scalar by scalar while it is fitted to the room.
QByteArrayView reference(char32_t scalar)
{
    switch (scalar) {
    case U'"':
        return "&quot;";
    case U'&':
        return "&amp;";
    case U'\'':
        return "&#39;";
    case U'<':
        return "&lt;";
    case U'>':
        return "&gt;";
    default:
        return {};
    }
}

bool isLineBreak(char32_t scalar)
{
    // 0x0A to 0x0D are line feed, vertical tab, form feed and carriage return; the others are next
    // line, line separator and paragraph separator.
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// What of one scalar of run text stays: a line break becomes a line feed, other controls and
// noncharacters go. A lone surrogate is no scalar; it shows as the replacement character.
std::optional<char32_t> cleaned(char32_t scalar)
{
    // Line breaks and the tab have to be tested before the category, since most of them are
    // control characters themselves and would be dropped below.
    if (isLineBreak(scalar))
        return U'\n';
    if (scalar == U'\t')
        return scalar;
    if (QChar::isSurrogate(scalar))
        return U'\uFFFD';
    if (QChar::category(scalar) == QChar::Other_Control || QChar::isNonCharacter(scalar))
        return std::nullopt;
    return scalar;
}

// Takes the largest value that still fits, again and again; the subtractive pairs such as CM and
// IV stand in the table as values of their own. 1994 gives M, CM, XC, IV. Numbers outside 1 to
// 3999 come back as plain digits.
QString roman(std::int64_t n)
{
    static constexpr std::pair<int, const char*> pairs[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},   {4, "IV"},  {1, "I"},
    };
    if (n < 1 || n > 3'999)
        return QString::number(n);
    QString text;
    for (const auto& [value, letters] : pairs) {
        for (; n >= value; n -= value)
            text.append(QLatin1String(letters));
    }
    return text;
}

// Bijective base 26: 1 "a", 26 "z", 27 "aa".
QString letters(std::int64_t n)
{
    QString text;
    while (n > 0) {
        // The decrement makes each digit run from 0 to 25, as there is no zero letter. For 28: 27
        // % 26 is 1, so "b", then n is 1, which becomes 0 and gives "a" in front: "ab". Zero and
        // negative numbers give an empty string.
        --n;
        text.prepend(QChar(u'a' + char16_t(n % 26)));
        n /= 26;
    }
    return text;
}

QString bulletShown(const QString& stored)
{
    // The two replacements apply only when the symbol is the whole bullet: a middle dot becomes a
    // round bullet, a section sign a small square. Longer texts keep these characters.
    const QString text = DisplayText::oneLine(DisplayText::label(stored));
    if (text == QStringView(u"\u00B7"))
        return QStringLiteral("\u2022");
    if (text == QStringView(u"\u00A7"))
        return QStringLiteral("\u25AA");
    return text;
}

bool hasNonSpace(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

QString pictureLabel(const OneNoteImage& image)
{
    // The alternative text wins over the name. One that is unset, or has nothing but spaces once
    // made displayable, is passed over, so the label is never blank unless a translation makes it
    // so.
    for (const std::optional<QString>* candidate : {&image.altText, &image.name}) {
        if (!*candidate)
            continue;
        QString shown = DisplayText::oneLine(DisplayText::label(**candidate));
        if (hasNonSpace(shown))
            return shown;
    }
    return QCoreApplication::translate("OneNotePageMarkup", "Picture",
                                       "OneNote preview: a picture with no name of its own.");
}

// The width in CSS pixels, for a picture with a sensible stored width.
std::optional<std::int64_t> cssWidth(const std::optional<QSizeF>& size)
{
    if (!size)
        return std::nullopt;
    const double width = size->width();
    // The finite test comes first because a NaN would pass both comparisons that follow. The upper
    // bound also keeps the rounded value well inside the integer.
    if (!std::isfinite(width) || width <= 0 || width >= widthLimit)
        return std::nullopt;
    // A point is 1/72 inch and a CSS pixel 1/96, hence 4/3: 300 points become 400 pixels.
    return std::int64_t(std::round(width * 4 / 3));
}

// The escaped address of a link that may be an anchor; none for anything but a web link.
std::optional<QByteArray> webLink(const std::optional<QString>& link)
{
    if (!link)
        return std::nullopt;
    // Strict parsing rejects malformed addresses instead of repairing them. A run whose link is
    // refused keeps its text and styles and only loses the anchor. The result is escaped because
    // run() puts it inside a quoted attribute.
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || !HTMLPreviewMarkup::isWebLink(url))
        return std::nullopt;
    return escapedUtf8(url.toString(QUrl::FullyEncoded));
}

struct RunTag {
    bool OneNoteRun::*flag;
    QByteArrayView open;
    QByteArrayView close;
};

// The order here is the nesting order in the markup: run() appends the opening tags in this order
// and prepends the closing ones.
constexpr std::array<RunTag, 4> runTags{{
    {&OneNoteRun::bold, "<b>", "</b>"},
    {&OneNoteRun::italic, "<i>", "</i>"},
    {&OneNoteRun::underline, "<u>", "</u>"},
    {&OneNoteRun::strikethrough, "<s>", "</s>"},
}};

// Joins the call operators of several lambdas into one overload set for std::visit. A variant
// alternative that no lambda accepts is then a compile error rather than an item silently left
// out.
template<typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

} // namespace

// Writes one page into the markup. Budgeted pieces go in whole or not at all; closings always go
// in, so that whatever was opened is closed once the page is cut.
class OneNotePageMarkup::Writer {
public:
    Writer(OneNotePageMarkup& markup, const RasterTest& isRaster)
        : m_markup(markup)
        , m_html(markup.m_html)
        , m_isRaster(isRaster)
    {
    }

    void page(const OneNotePageContent& content);

private:
    // Signed on purpose: the head, the style sheet and the closings count towards the size without
    // being refused, so the room can fall below zero.
    std::int64_t room() const { return m_markup.m_limit - std::int64_t(m_html.size()); }
    bool truncated() const { return m_markup.m_isTruncated; }
    // Whether `bytes` more would still fit; when not, the page is cut from here on.
    bool reserve(std::int64_t bytes);
    bool piece(QByteArrayView bytes);
    // Takes no account of the limit. Use it only for what ends an opening already written, or for
    // the note at the end of a cut page.
    void close(QByteArrayView bytes) { m_html.append(bytes); }

    void elements(const std::vector<OneNoteElement>& elements);
    QByteArray mark(const OneNoteElement& element, std::int64_t& counter) const;
    void content(const OneNoteContent& item);
    void paragraph(const OneNoteText& text);
    void table(const OneNoteTable& table);
    void run(const OneNoteRun& run);
    void text(const QString& text);
    void image(const OneNoteImage& image);
    void file(const OneNoteFile& file);
    std::optional<std::size_t> newPicture(const OneNoteData& data);

    OneNotePageMarkup& m_markup;
    QByteArray& m_html;
    // Only a reference, which is enough because the Writer lives no longer than the constructor
    // call that was given the test.
    const RasterTest& m_isRaster;
    // Where each range already shown stands in m_pictures, so that a repeated picture points to
    // the same entry.
    std::unordered_map<OneNoteData, std::size_t> m_indexes;
};

bool OneNotePageMarkup::Writer::reserve(std::int64_t bytes)
{
    if (truncated())
        return false;
    if (bytes > room()) {
        // The flag is never cleared. A later, smaller piece that would fit is refused too, so the
        // page ends at one point instead of going on with gaps. Nothing is written here; the
        // caller appends after a true answer.
        m_markup.m_isTruncated = true;
        return false;
    }
    return true;
}

bool OneNotePageMarkup::Writer::piece(QByteArrayView bytes)
{
    if (!reserve(bytes.size()))
        return false;
    m_html.append(bytes);
    return true;
}

void OneNotePageMarkup::Writer::page(const OneNotePageContent& content)
{
    // Head and style sheet go in unconditionally but use up room, so a limit smaller than the two
    // together leaves a page with no content but the note.
    m_html.append(HTMLPreviewDocument::head());
    m_html.append(styleBlock);
    if (!content.title.empty() && piece("<header>")) {
        elements(content.title);
        close("</header>");
    }
    for (const std::vector<OneNoteElement>& outline : content.outlines) {
        // Once the page is cut this fails for every outline that remains, so the loop just runs
        // out.
        if (!reserve(sectionOpen.size()))
            continue;
        m_html.append(sectionOpen);
        elements(outline);
        close("</section>");
    }
    if (truncated()) {
        // Written with close() because piece() would refuse it: the page is already marked as cut.
        close("<p class=\"note\">");
        close(escapedUtf8(QCoreApplication::translate("OneNotePageMarkup", "This page is too long to show in full.")));
        close("</p>");
    }
}

// Siblings: numbered ones count 1, 2, 3 whatever their styles until one without a number.
void OneNotePageMarkup::Writer::elements(const std::vector<OneNoteElement>& elements)
{
    // Each call has its own counter, so children and table cells start again at 1 and leave the
    // numbering of the level above undisturbed.
    std::int64_t counter = 0;
    for (const OneNoteElement& element : elements) {
        if (!reserve(itemOpen.size()))
            return;
        m_html.append(itemOpen);
        // Mark and body opening go in as one piece, so a mark never stands without its body. If
        // they don't fit, only the item's own opening has been written, and the last close below
        // ends it.
        if (piece(mark(element, counter).append(bodyOpen))) {
            for (const OneNoteContent& item : element.content) {
                if (truncated())
                    break;
                content(item);
            }
            // Children are written inside the parent's body, which is what the style sheet's
            // indent for nested items relies on. After a cut this call returns at its first
            // element.
            this->elements(element.children);
            close(divClose);
        }
        close(divClose);
    }
}

QByteArray OneNotePageMarkup::Writer::mark(const OneNoteElement& element, std::int64_t& counter) const
{
    // The counter belongs to the caller's loop and is changed here, so this must be called exactly
    // once per element, in order. Items without a list and bullets both set it back: number,
    // number, bullet, number shows 1, 2, bullet, 1.
    if (!element.list) {
        counter = 0;
        return {};
    }
    QString text;
    if (const auto* bullet = std::get_if<OneNoteBullet>(&*element.list)) {
        counter = 0;
        text = bulletShown(bullet->text);
    } else {
        // Counted before use, so the first number is 1. The style doesn't matter to the count: a
        // decimal item followed by a lower-letter one shows "1." and then "b.".
        ++counter;
        text = numeral(std::get<OneNoteNumbering>(*element.list), counter) + u'.';
    }
    return "<span class=\"mark\">" + escapedUtf8(text) + "</span>";
}

void OneNotePageMarkup::Writer::content(const OneNoteContent& item)
{
    // The explicit "this->" is needed where a lambda's parameter has the same name as the method
    // it calls.
    std::visit(Overloaded{
                   [this](const OneNoteText& text) { paragraph(text); },
                   [this](const OneNoteImage& image) { this->image(image); },
                   [this](const OneNoteTable& table) { this->table(table); },
                   [this](const OneNoteFile& file) { this->file(file); },
               },
               item);
}

void OneNotePageMarkup::Writer::paragraph(const OneNoteText& text)
{
    if (!piece("<p>"))
        return;
    for (const OneNoteRun& one : text.runs) {
        if (truncated())
            break;
        run(one);
    }
    close("</p>");
}

void OneNotePageMarkup::Writer::table(const OneNoteTable& table)
{
    if (!piece("<table>"))
        return;
    for (const OneNoteRow& row : table.rows) {
        // Room for the row's opening is asked for first. When it or a cell is refused, the breaks
        // lead to the closings below, so the row and table already begun still end properly.
        if (!reserve(cellOpen.size()))
            break;
        m_html.append("<tr>");
        for (const OneNoteCell& cell : row) {
            if (!reserve(cellOpen.size()))
                break;
            m_html.append(cellOpen);
            elements(cell);
            close("</td>");
        }
        close("</tr>");
    }
    close("</table>");
}

void OneNotePageMarkup::Writer::run(const OneNoteRun& run)
{
    // Both strings are built together so that the tags nest: a bold italic link opens with a, b, i
    // and closes with i, b, a. The anchor is outermost, so its opening is set first and its
    // closing added last.
    QByteArray opening;
    QByteArray closing;
    const std::optional<QByteArray> href = webLink(run.link);
    if (href)
        opening = "<a href=\"" + *href + "\">";
    for (const RunTag& tag : runTags) {
        if (run.*tag.flag) {
            opening.append(tag.open);
            closing.prepend(tag.close);
        }
    }
    if (href)
        closing.append("</a>");
    // A plain run has an empty opening, yet the call matters: it fails when closings have already
    // taken the page past the limit.
    if (!piece(opening))
        return;
    text(run.text);
    close(closing);
}

// Cleaned and escaped scalar by scalar, only as far as the room goes: a long run costs no more
// than the room left, and it is never cut inside a scalar or a character reference.
void OneNotePageMarkup::Writer::text(const QString& text)
{
    // Measured once, before anything is appended; from here on "used" keeps count against it.
    const std::int64_t room = this->room();
    std::int64_t used = 0;
    bool afterReturn = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        char32_t scalar = text.at(i).unicode();
        // A proper surrogate pair is joined into one scalar, so that it is encoded as four bytes.
        // A half without its partner goes on alone and is replaced by cleaned().
        if (QChar::isHighSurrogate(scalar) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(char16_t(scalar), text.at(i + 1).unicode());
            i += 2;
        } else {
            i += 1;
        }
        // A return followed by a line feed is one break: the return has already been written as a
        // line feed, so the second character is dropped. Two returns in a row stay two breaks.
        const bool lineFeedAfterReturn = afterReturn && scalar == U'\n';
        afterReturn = scalar == U'\r';
        const std::optional<char32_t> kept = lineFeedAfterReturn ? std::nullopt : cleaned(scalar);
        if (!kept)
            continue;
        const QByteArrayView escaped = reference(*kept);
        const qsizetype length = escaped.isEmpty() ? utf8Length(*kept) : escaped.size();
        // Checked before writing, so a scalar or reference goes in whole or not at all. With 3
        // bytes left, an ampersand, which needs 5, ends the text. The tags around it are still
        // closed by run().
        if (used + length > room) {
            m_markup.m_isTruncated = true;
            return;
        }
        used += length;
        if (escaped.isEmpty())
            appendUtf8(m_html, *kept);
        else
            m_html.append(escaped);
    }
}

// A range tested once per page: shown when it passes, remembered as refused when it does not,
// and not tested at all once the page shows its most pictures or has refused four times as many.
std::optional<std::size_t> OneNotePageMarkup::Writer::newPicture(const OneNoteData& data)
{
    const std::int64_t limit = m_markup.m_pictureLimit;
    auto& refused = m_markup.m_refused;
    // With a limit of 0 the first comparison already holds, so the test is never called. With a
    // limit of 10, testing stops at 10 pictures shown or 40 ranges refused.
    if (std::int64_t(m_markup.m_pictures.size()) >= limit || refused.contains(data)
        || std::int64_t(refused.size()) >= 4 * limit)
        return std::nullopt;
    // The index the picture would get, not one it has: image() adds the entry only after its tag
    // has gone in. An empty test function refuses everything.
    if (m_isRaster && m_isRaster(data))
        return m_markup.m_pictures.size();
    refused.insert(data);
    return std::nullopt;
}

void OneNotePageMarkup::Writer::image(const OneNoteImage& image)
{
    const QByteArray label = escapedUtf8(pictureLabel(image));
    std::optional<std::size_t> index;
    bool isNew = false;
    if (image.data) {
        // Looked up before newPicture(), so showing a picture again costs neither a test nor a
        // place under the picture limit.
        if (const auto found = m_indexes.find(*image.data); found != m_indexes.end()) {
            index = found->second;
        } else {
            index = newPicture(*image.data);
            isNew = index.has_value();
        }
    }
    if (!index) {
        // Reached for a picture without data, one that was refused and one beyond the limit: the
        // label stands in for it.
        piece("<span class=\"chip\">" + label + "</span>");
        return;
    }
    QByteArray tag = "<img src=\"pictures/" + QByteArray::number(qulonglong(*index)) + "\" alt=\"" + label + '"';
    if (const std::optional<std::int64_t> width = cssWidth(image.size))
        tag += " style=\"width: " + QByteArray::number(qlonglong(*width)) + "px\"";
    tag += '>';
    // The entry is recorded only when the tag is in the document. Otherwise pictures() would hold
    // one that no image refers to. push_back must give the entry the index already written in the
    // tag, so nothing may be added in between.
    if (piece(tag) && isNew) {
        m_markup.m_pictures.push_back(*image.data);
        m_indexes.emplace(*image.data, *index);
    }
}

void OneNotePageMarkup::Writer::file(const OneNoteFile& file)
{
    QByteArray chip = "<span class=\"chip\">\xF0\x9F\x93\x8E " + escapedUtf8(DisplayText::label(file.name));
    if (file.data) {
        const std::uint64_t largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        // The stored count is unsigned and may exceed what the signed type holds; it is capped
        // before the cast so that it can't turn negative. Only the size is used here, the file's
        // bytes are not read.
        const auto count = std::int64_t(std::min(file.data->count, largest));
        chip += " <span class=\"size\">" + escapedUtf8(Format::bytes(count)) + "</span>";
    }
    chip += "</span>";
    piece(chip);
}

// The limits have to be in place before the body runs, because the Writer reads them from this
// object. A negative picture limit counts as 0 and gives chips only.
OneNotePageMarkup::OneNotePageMarkup(const OneNotePageContent& content, int pictureLimit, std::int64_t limit,
                                     const RasterTest& isRaster)
    : m_pictureLimit(std::max(pictureLimit, 0))
    , m_limit(limit)
{
    Writer(*this, isRaster).page(content);
}

OneNotePageMarkup::OneNotePageMarkup(const OneNotePageContent& content, int pictureLimit, const RasterTest& isRaster)
    : OneNotePageMarkup(content, pictureLimit, byteLimit, isRaster)
{
}

// Decimal, like any value outside the list, ends at the plain number below. Roman numerals outside
// 1 to 3999 are digits already, which the change of case leaves alone.
QString OneNotePageMarkup::numeral(OneNoteNumbering style, std::int64_t n)
{
    switch (style) {
    case OneNoteNumbering::decimal:
        break;
    case OneNoteNumbering::upperRoman:
        return roman(n);
    case OneNoteNumbering::lowerRoman:
        return roman(n).toLower();
    case OneNoteNumbering::upperLetter:
        return letters(n).toUpper();
    case OneNoteNumbering::lowerLetter:
        return letters(n);
    }
    return QString::number(n);
}

} // namespace vf
