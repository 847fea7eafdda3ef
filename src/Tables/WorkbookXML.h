#pragma once

#include "Platform/Cancel.h"
#include "Platform/Error.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>

namespace vf {

class PreviewError;

// A guarded streaming reader for one XML member of a workbook package (ODS content, XLSX sheet,
// shared strings, styles). Members come from untrusted archives, so document type and entity
// declarations are refused before parsing and every size the parse can grow is bounded; nothing
// external is ever fetched and no tree is built: events go to a receiver, which may stop early.
class WorkbookXML {
public:
    // An element or attribute name; `namespaceName` is its namespace URI, empty for none.
    struct Name {
        QString local;
        QString namespaceName;
        friend bool operator==(const Name&, const Name&) = default;
    };

    // One element's attributes with their prefixes resolved. At most attributeLimit, so a list.
    struct Attributes {
        QList<std::pair<Name, QString>> values;
        // The value of the attribute with this local name in this namespace ("" for unprefixed).
        std::optional<QString> value(QStringView local, QStringView namespaceName = {}) const;
    };

    struct Event {
        enum class Kind { start, text, end };
        Kind kind = Kind::text;
        // start and end.
        Name name;
        // start only.
        Attributes attributes;
        // text only; whitespace-only text is delivered too (a cell may be spaces), and one run of
        // character data may come in several events.
        QString text;
    };

    // Answers true to go on, false to stop the parse (read() then returns normally). What it
    // throws ends the parse and leaves read() unchanged.
    using Receiver = std::function<bool(const Event&)>;

    // A malformed document, as the parser describes it.
    class ParseError final : public Error {
    public:
        explicit ParseError(QString detail) : detail(std::move(detail)) {}
        QString detail;
        QString message() const override;
    };

    static constexpr std::int64_t inputLimit = 8'388'608;
    static constexpr int depthLimit = 64;
    static constexpr int elementLimit = 250'000;
    static constexpr int nameLimit = 256;
    static constexpr int attributeLimit = 32;
    static constexpr int attributeNameLimit = 256;
    static constexpr int attributeValueLimit = 4'096;
    static constexpr std::int64_t textLimit = 8'388'608;
    static constexpr int mappingLimit = 250'000;
    static constexpr int prefixLimit = 256;
    static constexpr int namespaceNameLimit = 4'096;

    // "This workbook exceeds the preview limits." under "exclamationmark.triangle".
    static PreviewError limitsError();

    // Blocking. Validates the bytes (inputLimit), then hands every event in document order to
    // `receive`. Throws limitsError(), PreviewError::unsupported, ParseError, Cancelled, or what
    // the receiver threw; a limit crossed mid-document throws before the offending event.
    static void read(const QByteArray& data, const Receiver& receive, const CancelToken& token = {});

    // The check before parsing: at most `limit` bytes (else limitsError()), UTF-8 without NUL
    // (else unsupported: UTF-16 never passes), and no "<!DOCTYPE" or "<!ENTITY" in any letter
    // case anywhere, comments and CDATA included (else unsupported).
    static void validate(const QByteArray& data, std::int64_t limit);
};

inline size_t qHash(const WorkbookXML::Name& name, size_t seed = 0) noexcept
{
    return qHashMulti(seed, name.local, name.namespaceName);
}

} // namespace vf
