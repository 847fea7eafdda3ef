#pragma once

#include "NativeReaders/NativeReadError.h"
#include "NativeReaders/WQExtractedDocument.h"
#include "Platform/URL.h"

#include <QByteArray>

#include <expected>
#include <optional>

namespace vf {

// Rich-text documents read into bounded plain text with their title.
class WQDocumentReader {
public:
    enum class Type {
        rtf,
        rtfd,                // a package folder holding TXT.rtf
        wordML,              // Word 2003 XML
        doc,                 // Word 97–2003 binary: not read
        officeOpenXML,       // .docx: a zip container; its parts come from the archive worker
        openDocumentText,    // .odt: the same
    };

    // Package folders are read from disk at most this large.
    static constexpr qint64 packageTextLimit = 64 * 1024 * 1024;

    // The text cut to maxCharacters UTF-16 units (never inside a character), `truncated` when
    // that is not all of it. fileCorrupt for a document that cannot be read, featureUnsupported
    // for the types that are not read.
    static std::expected<WQExtractedDocument, NativeReadError> richData(const QByteArray& data, Type type,
                                                                       quint64 maxCharacters);
    // A .docx or .odt from its main part ("word/document.xml", "content.xml"), taken out of the
    // zip container by the archive worker, and its metadata part ("docProps/core.xml",
    // "meta.xml") for the title; featureUnsupported for the other types.
    static std::expected<WQExtractedDocument, NativeReadError> richMember(const QByteArray& mainPart,
                                                                         const std::optional<QByteArray>& metadataPart,
                                                                         Type type, quint64 maxCharacters);
    // The TXT.rtf of an RTFD package folder: a regular file of at most packageTextLimit, neither
    // it nor the folder reached through a symbolic link.
    static std::expected<QByteArray, NativeReadError> packageText(const URL& url);
    // An RTFD package: its TXT.rtf, opened without following symbolic links.
    static std::expected<WQExtractedDocument, NativeReadError> richDirectory(const URL& url, Type type,
                                                                            quint64 maxCharacters);
};

} // namespace vf
