// Rich-text and word-processor documents: the zip containers of .docx and .odt files are opened by
// the archive worker and their parts, like RTF and Word XML files, read by the text worker, never
// in this process, so that a hostile document costs a confined worker its limits and nothing else.
#include "AI/TextExtractor.h"

#include "AI/TextWorkerClient.h"
#include "Archives/ArchiveReader.h"
#include "Files/FileReadSource.h"
#include "NativeReaders/WQDocumentReader.h"
#include "Support/DatalessFile.h"

#include <sys/stat.h>

namespace vf::TextExtractor {

namespace {

using Type = WQDocumentReader::Type;

constexpr std::chrono::seconds kMemberTimeout{20};

Type readerType(RichType type)
{
    switch (type) {
    case RichType::rtf:
        return Type::rtf;
    case RichType::rtfd:
        return Type::rtfd;
    case RichType::doc:
        return Type::doc;
    case RichType::officeOpenXML:
        return Type::officeOpenXML;
    case RichType::openDocumentText:
        return Type::openDocumentText;
    case RichType::wordML:
        return Type::wordML;
    }
    return Type::doc;
}

std::expected<WQExtractedDocument, NativeReadError> answered(const std::optional<TextFormats::Answer>& answer)
{
    // The worker's answer says only that there is no text; why is not carried.
    if (!answer || !answer->hasText)
        return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
    WQExtractedDocument document;
    document.text = QString::fromUtf8(answer->text);
    document.truncated = answer->truncated;
    if (answer->title)
        document.title = QString::fromUtf8(*answer->title);
    return document;
}

TextFormats::Request documentRequest(Type type, quint64 maxCharacters)
{
    TextFormats::Request request;
    switch (type) {
    case Type::rtf:
    case Type::rtfd:   // its TXT.rtf
        request.mode = TextFormats::Mode::rtf;
        break;
    case Type::wordML:
        request.mode = TextFormats::Mode::wordML;
        break;
    case Type::officeOpenXML:
        request.mode = TextFormats::Mode::officeOpenXML;
        break;
    case Type::openDocumentText:
    case Type::doc:
        request.mode = TextFormats::Mode::openDocumentText;
        break;
    }
    request.maxCharacters = maxCharacters;
    return request;
}

// The TXT.rtf of an RTFD package, read here and parsed by the worker.
std::expected<WQExtractedDocument, NativeReadError> readPackage(const URL& url, quint64 maxCharacters,
                                                               const CancelToken& token)
{
    const std::string path = url.path();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || DatalessFile::isDataless(status)
        || DatalessFile::containsDataless(url))
        return std::unexpected(NativeReadError::file(NativeReadError::fileCorrupt));
    const std::expected<QByteArray, NativeReadError> text = WQDocumentReader::packageText(url);
    if (!text)
        return std::unexpected(text.error());
    return answered(TextWorkerClient::readBytes(text->toStdString(), documentRequest(Type::rtfd, maxCharacters),
                                                TextWorkerClient::standardRoute(), token));
}

// The main part and the metadata part of a .docx or .odt, each taken out by the archive worker.
std::expected<WQExtractedDocument, NativeReadError> readOffice(const URL& url, Type type, std::int64_t maxBytes,
                                                              quint64 maxCharacters, const CancelToken& token)
{
    const auto source = std::make_shared<FileReadSource>(url, false);
    if (source->size() > maxBytes)
        return std::unexpected(NativeReadError::file(NativeReadError::fileTooLarge));
    const bool word = type == Type::officeOpenXML;
    const QByteArray main = ArchiveReader::read(
        *source, word ? QStringList{"word", "document.xml"} : QStringList{"content.xml"}, kMemberTimeout, token);
    std::optional<QByteArray> metadata;
    try {
        metadata = ArchiveReader::read(*source, word ? QStringList{"docProps", "core.xml"} : QStringList{"meta.xml"},
                                       kMemberTimeout, token);
    } catch (const std::exception&) {
        // A document without its metadata part has no title and loses nothing else.
    }
    TextFormats::Parts parts{main.toStdString(), std::nullopt};
    if (metadata)
        parts.metadata = metadata->toStdString();
    return answered(TextWorkerClient::readBytes(TextFormats::encodeParts(parts), documentRequest(type, maxCharacters),
                                                TextWorkerClient::standardRoute(), token));
}

} // namespace

std::optional<ExtractedText> rich(const URL& url, RichType richType, std::int64_t maxBytes, std::int64_t maxCharacters,
                                  const CancelToken& token)
{
    if (token.isCancelled() || maxBytes < 0 || maxCharacters < 1 || DatalessFile::isDataless(url.path()))
        return std::nullopt;
    const Type type = readerType(richType);
    const quint64 bound = quint64(maxCharacters);
    std::expected<WQExtractedDocument, NativeReadError> read = std::unexpected(
        NativeReadError::file(NativeReadError::featureUnsupported));
    try {
        read = DatalessFile::withoutMaterializing([&]() -> std::expected<WQExtractedDocument, NativeReadError> {
            switch (type) {
            case Type::rtfd:
                return readPackage(url, bound, token);
            case Type::officeOpenXML:
            case Type::openDocumentText:
                return readOffice(url, type, maxBytes, bound, token);
            case Type::doc:
                // Word's binary format has no reader here.
                return std::unexpected(NativeReadError::file(NativeReadError::featureUnsupported));
            case Type::rtf:
            case Type::wordML:
                break;
            }
            TextFormats::Request request = documentRequest(type, bound);
            request.byteLimit = std::uint64_t(maxBytes);
            return answered(TextWorkerClient::read(url, request, TextWorkerClient::standardRoute(), token));
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!read || token.isCancelled())
        return std::nullopt;
    ExtractedText result;
    result.text = read->text;
    result.text.replace(QChar(0xFFFC), QLatin1Char(' '));
    result.title = read->title;
    result.source = ExtractedText::Source::rich;
    result.truncated = read->truncated;
    return result;
}

} // namespace vf::TextExtractor
