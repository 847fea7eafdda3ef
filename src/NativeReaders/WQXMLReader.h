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
};

} // namespace vf
