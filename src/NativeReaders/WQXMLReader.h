#pragma once

#include "NativeReaders/NativeReadError.h"

#include <QXmlStreamReader>

#include <expected>
#include <functional>

namespace vf {

// Runs an XML stream reader to its end under the readers' exception guard. The handler sees the
// reader after every token; it stops the parse with raiseError(). External entities are never
// loaded, and entity expansion stays within the reader's limit.
class WQXMLReader {
public:
    using Handler = std::function<void(QXmlStreamReader&)>;

    // Success, or the reader's own error (domain xml, its code and message), or code 2 when the
    // handler stopped it without a message, or code 1 when an exception left the handler.
    static std::expected<void, NativeReadError> parse(QXmlStreamReader& reader, const Handler& handler);

    // Run on the bytes before a reader is made of them: a start tag with more attributes than
    // these costs the parser time out of all proportion (limitsExceeded).
    static constexpr int attributeLimit = 256;
    static std::expected<void, NativeReadError> prescan(const QByteArray& data);
};

} // namespace vf
