/*
 * Drives a Qt XML stream reader token by token and turns its outcome into the readers' error type.
 * prescan is meant to run first, on the raw bytes, as it refuses tags that would slow the parser
 * before parse could notice them.
 */
#include "NativeReaders/WQXMLReader.h"

#include "NativeReaders/NativeRead.h"
#include "NativeReaders/XMLStartTags.h"

#include <QCoreApplication>

#include <string_view>

namespace vf {

std::expected<void, NativeReadError> WQXMLReader::parse(QXmlStreamReader& reader, const Handler& handler)
{
    return NativeRead::guarded("XML parsing", [&]() -> std::expected<void, NativeReadError> {
        // An error raised by the handler makes atEnd() true, which ends the loop. A token that is
        // itself an error never reaches the handler.
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.hasError())
                break;
            handler(reader);
        }
        if (!reader.hasError())
            return {};
        // A handler that stopped the parse without a message leaves Qt's stand-in text.
        const bool silent = reader.error() == QXmlStreamReader::CustomError
            && (reader.errorString().isEmpty()
                || reader.errorString() == QCoreApplication::translate("QXmlStream", "Invalid document."));
        if (silent)
            return std::unexpected(NativeReadError(NativeReadError::Domain::nativeRead, NativeReadError::parserFailed));
        NativeReadError error(NativeReadError::Domain::xml, int(reader.error()));
        error.description = reader.errorString();
        return std::unexpected(error);
    });
}

std::expected<void, NativeReadError> WQXMLReader::prescan(const QByteArray& data)
{
    // Only the attribute limit is given; namespace declarations keep the default of Limits.
    if (XMLStartTags::within(std::string_view(data.constData(), std::size_t(data.size())), {attributeLimit}))
        return {};
    return std::unexpected(NativeReadError(NativeReadError::Domain::nativeRead, NativeReadError::limitsExceeded));
}

} // namespace vf
