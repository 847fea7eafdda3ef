/*
 * Extracts bounded plain text and a title from rich-text documents. RTF and Word 2003 XML arrive
 * as data, an RTFD package as a folder on disk, and .docx or .odt as XML parts already taken out
 * of their container. Each public entry picks a parser that fills a Plain, and extracted then cuts
 * the text and sets the truncation flag. The XML formats share collect, which feeds tokens to a
 * handler and stops once there is enough text.
 */
#include "NativeReaders/WQDocumentReader.h"

#include "NativeReaders/NativeRead.h"
#include "NativeReaders/RTFTextReader.h"
#include "NativeReaders/WQXMLReader.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SmallFile.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>

namespace vf {

namespace {

// UTF-16 units gathered beyond the bound before parsing stops. With a bound of 1000 it stops at
// 1256, so a text of exactly 1000 units is parsed to its end and is not reported as truncated.
constexpr quint64 kSlack = 256;

// What a parser hands to extracted: text that may still run past the bound, and whether parsing
// ended before the document did.
struct Plain {
    QString text;
    std::optional<QString> title;
    bool stoppedEarly = false;
};

// Elements are matched by namespace URI, not by prefix, because a document may bind any prefix to
// it.
const QString wordNamespace = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");
const QString officeNamespace = QStringLiteral("urn:schemas-microsoft-com:office:office");

// Runs the handler over every token until the text is long enough to fill the bound; a document
// cut off there counts as read, any other stop as damaged.
std::expected<Plain, NativeReadError> collect(const QByteArray& data, quint64 maxCharacters,
                                              const std::function<void(QXmlStreamReader&, Plain&)>& handler)
{
    // Data that the prescan refuses never reaches the XML parser, and the prescan's own error is
    // passed on.
    if (const std::expected<void, NativeReadError> within = WQXMLReader::prescan(data); !within)
        return std::unexpected(within.error());
    QXmlStreamReader xml(data);
    Plain plain;
    const auto bounded = [&](QXmlStreamReader& r) {
        // The handler goes first, so the check sees the text this token added; one long token can
        // overshoot the limit, and extracted cuts the surplus.
        handler(r, plain);
        if (quint64(plain.text.size()) >= maxCharacters + kSlack) {
            // Raising an error is how the parse is ended from inside a handler. The flag tells
            // this stop from real damage, so it has to be set whenever the limit raises the error.
            plain.stoppedEarly = true;
            r.raiseError(QStringLiteral("enough text"));
        }
    };
    const std::expected<void, NativeReadError> parsed = WQXMLReader::parse(xml, bounded);
    if (!parsed && !plain.stoppedEarly)
        return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
    return plain;
}

// The text of a Word 2003 XML document: the runs' text, tabs and breaks, a line feed after each
// paragraph, and the title of its document properties.
std::expected<Plain, NativeReadError> wordMLText(const QByteArray& data, quint64 maxCharacters)
{
    // These flags carry the position in the document from one token to the next; the handler holds
    // them by reference, which is sound because collect finishes before this function returns.
    bool sawRoot = false;
    bool inBody = false;
    bool inText = false;
    bool inTitle = false;
    const auto handler = [&](QXmlStreamReader& r, Plain& plain) {
        if (r.isStartElement()) {
            const QStringView ns = r.namespaceUri();
            const QStringView name = r.name();
            // Only the first start element is tested. A different root raises an error without
            // setting stoppedEarly, so collect reports fileCorrupt instead of returning an empty
            // text.
            if (!sawRoot) {
                sawRoot = true;
                if (ns != wordNamespace || name != u"wordDocument") {
                    r.raiseError();
                    return;
                }
            }
            // Text elements count only once the body has opened, which keeps text from parts ahead
            // of it out of the result.
            if (ns == wordNamespace) {
                if (name == u"body")
                    inBody = true;
                else if (inBody && name == u"t")
                    inText = true;
                else if (inBody && name == u"tab")
                    plain.text += u'\t';
                else if (inBody && (name == u"br" || name == u"cr"))
                    plain.text += u'\n';
            } else if (ns == officeNamespace && name == u"Title") {
                // The title belongs to the document properties, so it is accepted without the body
                // flag. Its characters may come in several tokens; they are joined and held to
                // 4096 units.
                inTitle = true;
            }
        } else if (r.isEndElement()) {
            const QStringView ns = r.namespaceUri();
            const QStringView name = r.name();
            if (ns == wordNamespace && name == u"t")
                inText = false;
            else if (ns == wordNamespace && name == u"p" && inBody)
                plain.text += u'\n';
            else if (ns == wordNamespace && name == u"body")
                inBody = false;
            else if (ns == officeNamespace && name == u"Title")
                inTitle = false;
        } else if (r.isCharacters()) {
            // White space between elements also arrives as characters; without this flag the
            // indentation of the XML would end up in the text.
            if (inText)
                plain.text += r.text();
            else if (inTitle)
                plain.title = plain.title.value_or(QString()).append(r.text()).left(4096);
        }
    };
    return collect(data, maxCharacters, handler);
}

const QString officeOpenXMLNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString openDocumentTextNamespace = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString openDocumentOfficeNamespace = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString dublinCoreNamespace = QStringLiteral("http://purl.org/dc/elements/1.1/");

// The body text of a word-processing document's main part: "word/document.xml" of a .docx (runs,
// tabs, breaks, a line feed after each paragraph) or "content.xml" of an .odt (paragraphs and
// headings with their spans, runs of spaces, tabs and line breaks). Deleted runs and notes'
// citations are left out.
std::expected<Plain, NativeReadError> officeText(const QByteArray& data, WQDocumentReader::Type type,
                                                 quint64 maxCharacters)
{
    // Selects one of two vocabularies for the whole run: each element branch below tests it, so
    // names of the other format have no effect.
    const bool word = type == WQDocumentReader::Type::officeOpenXML;
    bool sawRoot = false;
    int inBody = 0;       // depth inside w:body or office:text
    int inParagraph = 0;  // depth of text:p and text:h (they nest through frames)
    bool inText = false;  // w:t
    int skipped = 0;      // inside w:delText or text:note-citation
    const auto handler = [&](QXmlStreamReader& r, Plain& plain) {
        const QStringView ns = r.namespaceUri();
        const QStringView name = r.name();
        if (r.isStartElement()) {
            if (!sawRoot) {
                sawRoot = true;
                const bool expected = word ? ns == officeOpenXMLNamespace && name == u"document"
                                           : ns == openDocumentOfficeNamespace && name == u"document-content";
                // The root must match the type the caller gave; a .docx part passed as
                // openDocumentText ends as fileCorrupt.
                if (!expected) {
                    r.raiseError();
                    return;
                }
            }
            if (word && ns == officeOpenXMLNamespace) {
                if (name == u"body")
                    ++inBody;
                else if (inBody && name == u"t")
                    inText = true;
                else if (inBody && name == u"delText")
                    ++skipped;
                else if (inBody && name == u"tab")
                    plain.text += u'\t';
                else if (inBody && (name == u"br" || name == u"cr"))
                    plain.text += u'\n';
            } else if (!word && ns == openDocumentOfficeNamespace && name == u"text") {
                ++inBody;
            } else if (!word && inBody && ns == openDocumentTextNamespace) {
                if (name == u"p" || name == u"h")
                    ++inParagraph;
                else if (name == u"note-citation")
                    ++skipped;
                else if (name == u"tab")
                    plain.text += u'\t';
                else if (name == u"line-break")
                    plain.text += u'\n';
                else if (name == u"s") {
                    // A missing or unreadable count converts to 0 and is raised to 1, the meaning
                    // of a bare element. A count of 3 gives three spaces, and 5000 gives 1024, so
                    // a tiny element cannot blow up the text.
                    const int count = r.attributes().value(openDocumentTextNamespace, QStringLiteral("c")).toInt();
                    plain.text += QString(std::clamp(count, 1, 1024), u' ');
                }
            }
        } else if (r.isEndElement()) {
            if (word && ns == officeOpenXMLNamespace) {
                if (name == u"t")
                    inText = false;
                else if (name == u"delText")
                    --skipped;
                else if (name == u"p" && inBody)
                    plain.text += u'\n';
                else if (name == u"body")
                    --inBody;
            } else if (!word && ns == openDocumentOfficeNamespace && name == u"text") {
                --inBody;
            } else if (!word && inBody && ns == openDocumentTextNamespace) {
                if (name == u"p" || name == u"h") {
                    // A depth is needed, not a flag: when a paragraph inside a frame ends, the
                    // depth drops from 2 to 1 and the rest of the surrounding paragraph is still
                    // collected.
                    --inParagraph;
                    plain.text += u'\n';
                } else if (name == u"note-citation") {
                    --skipped;
                }
            }
        } else if (r.isCharacters() && skipped == 0 && inBody) {
            // Word text sits in its own text element, whereas OpenDocument puts it directly in the
            // paragraph or in spans within it, so there being in a paragraph is enough.
            if (word ? inText : inParagraph > 0)
                plain.text += r.text();
        }
    };
    return collect(data, maxCharacters, handler);
}

// The first Dublin Core title of a metadata part ("docProps/core.xml", "meta.xml").
std::optional<QString> dublinCoreTitle(const QByteArray& data)
{
    // The title is optional: a metadata part that is refused costs only the title, not the
    // document's text.
    if (!WQXMLReader::prescan(data))
        return std::nullopt;
    QXmlStreamReader xml(data);
    std::optional<QString> title;
    bool inTitle = false;
    const auto handler = [&](QXmlStreamReader& r) {
        if (r.isStartElement() && r.namespaceUri() == dublinCoreNamespace && r.name() == u"title") {
            inTitle = true;
            // Set before any characters arrive, so an empty title element yields an empty title,
            // not an absent one.
            title = QString();
        } else if (r.isEndElement() && inTitle) {
            // The first end element inside the title ends the search; the error only spares
            // parsing the rest.
            r.raiseError(QStringLiteral("found"));
        } else if (r.isCharacters() && inTitle) {
            title->append(r.text());
            if (title->size() > 4096)
                r.raiseError(QStringLiteral("found"));
        }
    };
    (void)WQXMLReader::parse(xml, handler);
    // The parse result is ignored because finding the title itself ends in an error. A title
    // gathered before damaged XML is therefore kept as well.
    if (title)
        return title->left(4096);
    return std::nullopt;
}

// Handles the types whose text comes from a single block of data. The zipped types are refused
// here, since richMember takes their parts to officeText.
std::expected<Plain, NativeReadError> plainText(const QByteArray& data, WQDocumentReader::Type type,
                                                quint64 maxCharacters)
{
    using Type = WQDocumentReader::Type;
    switch (type) {
    case Type::rtf: {
        std::optional<RTFTextReader::Text> rtf = RTFTextReader::read(data, maxCharacters);
        if (!rtf)
            return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
        // The RTF reader applies the bound itself, so its early stop is carried over for the
        // truncation flag.
        return Plain {std::move(rtf->text), std::move(rtf->title), rtf->stoppedEarly};
    }
    case Type::wordML:
        return wordMLText(data, maxCharacters);
    case Type::rtfd:   // the flat form of a package is not read; its folder is
    case Type::doc:
    case Type::officeOpenXML:
    case Type::openDocumentText:
        break;
    }
    return std::unexpected(NativeReadError::file(NativeReadError::featureUnsupported));
}

// The common last step of all entry points. The page fields keep their defaults, as rich text has
// no pages here.
WQExtractedDocument extracted(Plain plain, quint64 maxCharacters)
{
    WQExtractedDocument document;
    document.text = NativeRead::boundedText(plain.text, maxCharacters);
    // Either cause suffices: a text of 1100 units with a bound of 1000 is parsed to the end,
    // without an early stop, yet is cut here. The comparison needs plain.text intact.
    document.truncated = plain.stoppedEarly || document.text.size() < plain.text.size();
    document.title = std::move(plain.title);
    return document;
}

} // namespace

std::expected<WQExtractedDocument, NativeReadError>
WQDocumentReader::richData(const QByteArray& data, Type type, quint64 maxCharacters)
{
    return NativeRead::guarded("rich text extraction", [&]() -> std::expected<WQExtractedDocument, NativeReadError> {
        std::expected<Plain, NativeReadError> plain = plainText(data, type, maxCharacters);
        if (!plain)
            return std::unexpected(plain.error());
        return extracted(std::move(*plain), maxCharacters);
    });
}

std::expected<QByteArray, NativeReadError> WQDocumentReader::packageText(const URL& url)
{
    const std::string path = url.path();
    // The folder is held open and TXT.rtf is looked up relative to it, so both steps concern the
    // same folder even if the path is renamed in between. O_NOFOLLOW covers only the last
    // component of the path.
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return std::unexpected(NativeReadError::posix(errno));
    auto bytes = SmallFile::readAt(folder.get(), "TXT.rtf", WQDocumentReader::packageTextLimit, SmallFile::Links::refuse);
    if (bytes)
        return std::move(*bytes);
    // Only a file of the wrong kind or size gets an error of its own; the other reasons leave the
    // switch and are reported with their errno value below.
    switch (bytes.error().reason) {
    case SmallFile::Failure::Reason::notRegular:
        // A link is refused by the open itself, and keeps its error.
        if (bytes.error().error != 0)
            break;
        return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
    case SmallFile::Failure::Reason::tooLarge:
        return std::unexpected(NativeReadError::file(NativeReadError::fileTooLarge));
    case SmallFile::Failure::Reason::missing:
    case SmallFile::Failure::Reason::error:
        break;
    }
    return std::unexpected(NativeReadError::posix(bytes.error().error));
}

std::expected<WQExtractedDocument, NativeReadError>
WQDocumentReader::richDirectory(const URL& url, Type type, quint64 maxCharacters)
{
    return NativeRead::guarded("rich text package extraction",
                               [&]() -> std::expected<WQExtractedDocument, NativeReadError> {
        // Checked before the disk is touched, so a wrong type never opens the path.
        if (type != Type::rtfd)
            return std::unexpected(NativeReadError::file(NativeReadError::featureUnsupported));
        std::expected<QByteArray, NativeReadError> bytes = packageText(url);
        if (!bytes)
            return std::unexpected(bytes.error());
        // The content is passed on as rtf, because plainText refuses rtfd.
        std::expected<Plain, NativeReadError> plain = plainText(*bytes, Type::rtf, maxCharacters);
        if (!plain)
            return std::unexpected(plain.error());
        return extracted(std::move(*plain), maxCharacters);
    });
}

std::expected<WQExtractedDocument, NativeReadError>
WQDocumentReader::richMember(const QByteArray& mainPart, const std::optional<QByteArray>& metadataPart, Type type,
                             quint64 maxCharacters)
{
    return NativeRead::guarded("rich text extraction", [&]() -> std::expected<WQExtractedDocument, NativeReadError> {
        if (type != Type::officeOpenXML && type != Type::openDocumentText)
            return std::unexpected(NativeReadError::file(NativeReadError::featureUnsupported));
        std::expected<Plain, NativeReadError> plain = officeText(mainPart, type, maxCharacters);
        if (!plain)
            return std::unexpected(plain.error());
        // officeText leaves the title unset, so this part is its only source; without the part the
        // document has no title.
        if (metadataPart)
            plain->title = dublinCoreTitle(*metadataPart);
        return extracted(std::move(*plain), maxCharacters);
    });
}

} // namespace vf
