/*
 * Makes a styled text document for the code preview from a file or from text already read. load()
 * picks the route: JSON is validated and indented, a binary property list becomes XML, anything
 * else is read as text. All routes end in render(), which first settles the final text, then finds
 * tokens and line starts in it, fills the document and hands it to the application's thread.
 * Cancellation is checked between the costly steps.
 */
#include "Previews/CodeLoader.h"

#include "Previews/PreviewError.h"
#include "Support/BinaryPropertyList.h"
#include "Syntax/JSONFormatter.h"
#include "Syntax/Languages.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <array>

namespace vf {

CodeMode CodeMode::json()
{
    return {Kind::json, Languages::json()};
}

namespace CodeLoader {

namespace {

// Stands in for a layout while the document is built off the main thread: the view installs the
// real one, so nothing is laid out twice and no widget code runs here.
class NoLayout final : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

QString tr(const char* text, const char* comment)
{
    return QCoreApplication::translate("CodeLoader", text, comment);
}

// Deleted on the thread it belongs to: a document handed to the main thread but dropped is
// deleted there.
std::shared_ptr<QTextDocument> ownedDocument(QTextDocument* document)
{
    // Deleting from another thread could collide with the owner's use of the document, so
    // deleteLater() leaves it to the owner's event loop.
    return std::shared_ptr<QTextDocument>(document, [](QTextDocument* d) {
        if (d->thread() == QThread::currentThread())
            delete d;
        else
            d->deleteLater();
    });
}

} // namespace

// Gives none for a file that is not a binary property list, so the caller can go on reading it as
// text. Once the signature matches, each failure throws instead: the bytes would make no sense as
// text.
std::optional<QString> binaryPropertyListAsXML(const URL& url)
{
    // Reads only the signature at first, so other files cost no more than eight bytes here.
    const TextFile::Prefix head = TextFile::readPrefix(url, 8);
    if (!head.bytes.startsWith("bplist"))
        return std::nullopt;
    const TextFile::Prefix whole = TextFile::readPrefix(url, binaryPropertyListLimit);
    // The format keeps its offset table and trailer at the end, so a list that was cut cannot be
    // decoded.
    if (whole.isTruncated)
        throw PreviewError::unsupported();
    // The decoder refuses what the budget refuses, and damaged or unrepresentable lists.
    const auto value = BinaryPropertyList::decode(whole.bytes);
    if (!value)
        throw PreviewError::unsupported();
    const QByteArray xml = BinaryPropertyList::toXML(*value);
    // The XML can be far larger than the binary form, so its size needs a check of its own.
    if (xml.size() > TextFile::limit)
        throw PreviewError::unsupported();
    return QString::fromUtf8(xml);
}

// Gives none when no line is too long, which spares the copy in the usual case. Lengths are UTF-16
// units, and a line of exactly maxLineLength units stays whole.
std::optional<QString> shortenLongLines(const QString& text)
{
    qsizetype run = 0;
    bool tooLong = false;
    for (const QChar c : text) {
        run = c == u'\n' ? 0 : run + 1;
        if (run > maxLineLength) {
            tooLong = true;
            break;
        }
    }
    if (!tooLong)
        return std::nullopt;
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    // Also runs with start at the end of the text, where the empty line after a final line feed
    // is; the break below ends the loop.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).mid(start, end - start);
        if (line.size() <= maxLineLength) {
            out += line;
        } else {
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.constData(), line.size());
            // Moves the cut back to the start of a character that would be split. If a two-unit
            // emoji begins at maxLineLength - 1, the cut falls there and the emoji is dropped
            // whole.
            graphemes.setPosition(maxLineLength);
            qsizetype cut = maxLineLength;
            if (!graphemes.isAtBoundary()) {
                const qsizetype previous = graphemes.toPreviousBoundary();
                cut = previous < 0 ? 0 : previous;
            }
            out += line.left(cut);
            out += u" …";
        }
        if (end >= text.size())
            break;
        out += u'\n';
        start = end + 1;
    }
    return out;
}

// Finds line starts and the widest line in one pass, with tab stops every four columns. For
// "a\tb\n" the tab moves the column from 1 to 4 and b makes it 5, so maxColumns is 5 and
// lineStarts is 0 and 4.
Measure measure(const QString& text)
{
    Measure m;
    // Guesses 32 units a line; a wrong guess only costs memory or a reallocation.
    m.lineStarts.reserve(std::size_t(text.size() / 32 + 1));
    m.lineStarts.push_back(0);
    qint64 column = 0;
    const char16_t* u = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = u[i];
        if (c == u'\t') {
            column += 4 - column % 4;
        } else if (c == u'\n') {
            m.maxColumns = std::max(m.maxColumns, column);
            m.lineStarts.push_back(i + 1);
            column = 0;
        } else if (c < 0xDC00 || c > 0xDFFF) {
            // The second half of a surrogate pair is not counted, so the pair takes one column.
            ++column;
        }
    }
    // The last line has no line feed to close it, so it is counted here.
    m.maxColumns = std::max(m.maxColumns, column);
    return m;
}

// A paragraph separator would start a new block and put the blocks out of step with lineStarts,
// and the object character stands for an embedded object. Each is replaced by a single unit, so
// offsets stay the same.
QString replaceDocumentMarks(QString text)
{
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator)
            c = QChar(u'¶');
        else if (c == QChar::ObjectReplacementCharacter)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// The order of steps matters: token locations and line starts are offsets into the text, so
// everything that alters it comes before the highlighter and measure(). Text that is empty after
// its final line feed is dropped throws.
CodeDocument render(QString text, const Language& language, bool truncated, std::optional<QString> note,
                    std::optional<int> errorLine, const CancelToken& token, CodeTheme::Appearance appearance)
{
    // Qt's document starts a block at a carriage return too: text that did not come through the
    // text reader gets its line ends made line feeds, as the reader makes them.
    if (text.contains(u'\r'))
        text = TextFile::normalizeNewlines(text);
    // Removes one line feed only: "a\n\n" still shows an empty second line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        throw PreviewError::empty();
    if (auto shortened = shortenLongLines(text)) {
        text = std::move(*shortened);
        // A note from the caller wins over the one about shortened lines.
        if (!note)
            note = tr("Long lines shortened", "Preview footer note: very long lines are cut off");
    }
    text = replaceDocumentMarks(std::move(text));
    token.throwIfCancelled();
    const std::vector<Token> tokens = SyntaxHighlighter::tokens(text, language.lexer);
    token.throwIfCancelled();
    Measure measured = measure(text);

    auto* document = new QTextDocument;
    // Owned at once, so a cancellation further down deletes the half-built document.
    auto owned = ownedDocument(document);
    document->setUndoRedoEnabled(false);
    // Set before any text goes in, so filling the document triggers no layout work.
    document->setDocumentLayout(new NoLayout(document));
    const QFont font = CodeTheme::font();
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    // Four character widths, to match the tab stops that measure() counts with.
    option.setTabStopDistance(4 * CodeTheme::advance(font));
    document->setDefaultTextOption(option);

    std::array<QTextCharFormat, tokenKindCount> formats;
    for (int k = 0; k < tokenKindCount; ++k)
        formats[std::size_t(k)] = CodeTheme::tokenFormat(TokenKind(k), appearance);
    const QTextCharFormat plain = CodeTheme::baseFormat();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setBlockCharFormat(plain);
    qint64 at = 0;
    const qint64 length = text.size();
    const auto insert = [&](qint64 from, qint64 to, const QTextCharFormat& format) {
        if (to > from)
            cursor.insertText(text.mid(qsizetype(from), qsizetype(to - from)), format);
    };
    for (const Token& t : tokens) {
        // Tokens are taken in ascending order. One that overlaps the last, is empty or reaches
        // past the end is skipped, and its uncovered text goes in as plain with the next gap. In a
        // text of 9 units, tokens at 0 to 3 and 5 to 7 give styled, plain 3 to 5, styled, plain 7
        // to 9.
        if (t.location < at || t.length < 1 || t.location + t.length > length)
            continue;
        insert(at, t.location, plain);
        insert(t.location, t.location + t.length, formats[std::size_t(t.kind)]);
        at = t.location + t.length;
    }
    insert(at, length, plain);
    if (errorLine && *errorLine >= 1 && std::size_t(*errorLine) <= measured.lineStarts.size()) {
        // The whole line, its line feed included, tinted.
        QTextBlockFormat tinted;
        QColor red(0xFF, 0x3B, 0x30);
        red.setAlphaF(0.18f);
        tinted.setBackground(red);
        QTextCursor line(document->findBlockByNumber(*errorLine - 1));
        line.mergeBlockFormat(tinted);
    }
    cursor.endEditBlock();
    token.throwIfCancelled();

    // Comes after the last edit and the last cancellation check, as the document belongs to the
    // other thread from here on. Its layout is a child object and moves with it.
    if (QCoreApplication* app = QCoreApplication::instance())
        document->moveToThread(app->thread());
    CodeDocument result;
    result.storage = std::move(owned);
    result.lineStarts = std::move(measured.lineStarts);
    result.maxColumns = measured.maxColumns;
    result.languageName = language.name;
    result.isTruncated = truncated;
    result.note = std::move(note);
    result.errorLine = errorLine;
    return result;
}

CodeDocument load(const TextFile& file, const Language& language, const CancelToken& token,
                  CodeTheme::Appearance appearance)
{
    return render(file.text, language, file.isTruncated, std::nullopt, std::nullopt, token, appearance);
}

CodeDocument load(const URL& url, const CodeMode& mode, const CancelToken& token, CodeTheme::Appearance appearance)
{
    if (mode.kind == CodeMode::Kind::json) {
        TextFile file = TextFile::read(url);
        std::optional<int> errorLine;
        QString text = file.text;
        // A cut file would fail validation just for being cut, so it is not validated and gets no
        // error line.
        if (file.isTruncated) {
            // Re-indenting would strip the spaces of comments and single-quoted strings.
            if (!JSONFormatter::mayHoldExtendedSyntax(text))
                text = JSONFormatter::format(text);
        } else {
            const auto validity = JSONFormatter::validate(text);
            if (validity.kind == JSONFormatter::Validity::Kind::valid)
                text = JSONFormatter::format(text);
            else if (validity.kind == JSONFormatter::Validity::Kind::invalid)
                errorLine = validity.line;
        }
        return render(std::move(text), Languages::json(), file.isTruncated, std::nullopt, errorLine, token,
                      appearance);
    }
    // Tried before the text route and whatever language was asked for. The truncated flag is false
    // because a list over the limit throws instead of being cut.
    if (auto xml = binaryPropertyListAsXML(url))
        return render(std::move(*xml), Languages::plist(), false,
                      tr("Binary, shown as XML", "Preview footer note: a binary property list converted to XML for display"),
                      std::nullopt, token, appearance);
    const TextFile file = TextFile::read(url);
    return load(file, mode.language, token, appearance);
}

} // namespace CodeLoader

} // namespace vf
