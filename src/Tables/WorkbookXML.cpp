#include "Tables/WorkbookXML.h"

#include "NativeReaders/XMLDeclarations.h"
#include "NativeReaders/XMLStartTags.h"
#include "Platform/URL.h"
#include "Previews/PreviewError.h"
#include "Support/UTF8Length.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <string_view>

namespace vf {

namespace {

// One parse: the counters and the pull loop over the reader's tokens.
class Parse {
public:
    Parse(const WorkbookXML::Receiver& receive, const CancelToken& token) : m_receive(receive), m_token(token) {}

    void run(const QByteArray& data);

private:
    // Each answers false when the parse is over: the receiver stopped it.
    bool start(const QXmlStreamReader& reader);
    bool text(QStringView text);
    bool end(const QXmlStreamReader& reader);
    void mapPrefixes(const QXmlStreamNamespaceDeclarations& declarations);
    void checkStart(const QXmlStreamReader& reader) const;
    bool deliver(const WorkbookXML::Event& event);
    QString shared(QStringView text);

    // Kept from one event to the next, so their storage is reused.
    WorkbookXML::Event m_start {WorkbookXML::Event::Kind::start, {}, {}, {}};
    WorkbookXML::Event m_text {WorkbookXML::Event::Kind::text, {}, {}, {}};
    WorkbookXML::Event m_end {WorkbookXML::Event::Kind::end, {}, {}, {}};
    std::array<QString, 64> m_names;
    const WorkbookXML::Receiver& m_receive;
    const CancelToken& m_token;
    int m_depth = 0;
    int m_nodes = 0;
    std::int64_t m_textBytes = 0;
    int m_mappings = 0;
};

void Parse::run(const QByteArray& data)
{
    // Read through a device, the parser decodes a few kilobytes at a time as it goes, so a
    // receiver that stops after the first rows never pays for the rest of a large sheet. Unlike
    // data added piece by piece, a device ends only at the real end of the input: the document
    // reads exactly as if it had been handed over whole.
    QBuffer device;
    device.setData(data);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    reader.setNamespaceProcessing(true);
    while (!reader.atEnd()) {
        bool goOn = true;
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: goOn = start(reader); break;
        case QXmlStreamReader::EndElement: goOn = end(reader); break;
        case QXmlStreamReader::Characters: goOn = text(reader.text()); break;
        // Refused before parsing; an unresolved reference has nothing to stand for.
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference: throw PreviewError::unsupported();
        default: break;
        }
        if (!goOn)
            return;
    }
    if (reader.hasError())
        throw WorkbookXML::ParseError(reader.errorString());
    m_token.throwIfCancelled();
    if (m_depth != 0)
        throw PreviewError::unsupported();
}

void Parse::mapPrefixes(const QXmlStreamNamespaceDeclarations& declarations)
{
    for (const QXmlStreamNamespaceDeclaration& declaration : declarations) {
        if (m_mappings >= WorkbookXML::mappingLimit || utf8Length(declaration.prefix()) > WorkbookXML::prefixLimit
            || utf8Length(declaration.namespaceUri()) > WorkbookXML::namespaceNameLimit)
            throw WorkbookXML::limitsError();
        ++m_mappings;
    }
}

void Parse::checkStart(const QXmlStreamReader& reader) const
{
    const QXmlStreamAttributes attributes = reader.attributes();
    bool within = m_depth < WorkbookXML::depthLimit && m_nodes < WorkbookXML::elementLimit
        && utf8Length(reader.name()) <= WorkbookXML::nameLimit && attributes.size() <= WorkbookXML::attributeLimit;
    for (qsizetype i = 0; within && i < attributes.size(); ++i)
        within = utf8Length(attributes[i].qualifiedName()) <= WorkbookXML::attributeNameLimit
            && utf8Length(attributes[i].value()) <= WorkbookXML::attributeValueLimit;
    if (!within)
        throw WorkbookXML::limitsError();
}

bool Parse::start(const QXmlStreamReader& reader)
{
    // Declarations come first: they are in scope for the element's own attributes.
    mapPrefixes(reader.namespaceDeclarations());
    checkStart(reader);
    ++m_depth;
    ++m_nodes;
    m_start.name = {shared(reader.name()), shared(reader.namespaceUri())};
    const QXmlStreamAttributes attributes = reader.attributes();
    QList<std::pair<WorkbookXML::Name, QString>>& values = m_start.attributes.values;
    values.clear();
    for (const QXmlStreamAttribute& attribute : attributes) {
        // The parser resolves prefixes (xml: included) and fails on an undeclared one and on two
        // attributes that resolve alike; an unprefixed attribute is in no namespace, whatever
        // the default namespace is.
        values.append({{shared(attribute.name()), shared(attribute.namespaceUri())}, attribute.value().toString()});
    }
    return deliver(m_start);
}

bool Parse::text(QStringView text)
{
    m_textBytes += utf8Length(text);
    if (m_textBytes > WorkbookXML::textLimit)
        throw WorkbookXML::limitsError();
    m_text.text = text.toString();
    return deliver(m_text);
}

bool Parse::end(const QXmlStreamReader& reader)
{
    if (m_depth <= 0)
        throw PreviewError::unsupported();
    --m_depth;
    m_end.name = {shared(reader.name()), shared(reader.namespaceUri())};
    return deliver(m_end);
}

QString Parse::shared(QStringView text)
{
    // Names and namespaces repeat on every row; copies of one string share its storage instead
    // of each taking an allocation. One slot per size and end letters covers a sheet's names;
    // a clash only costs the allocation it would have cost anyway.
    if (text.isEmpty())
        return text.toString();
    const std::size_t slot = (std::size_t(text.size()) * 31 + text.front().unicode() * 7u + text.back().unicode())
        % m_names.size();
    QString& known = m_names[slot];
    if (known.size() != text.size() || known != text)
        known = text.toString();
    return known;
}

bool Parse::deliver(const WorkbookXML::Event& event)
{
    m_token.throwIfCancelled();
    return m_receive(event);
}

} // namespace

std::optional<QString> WorkbookXML::Attributes::value(QStringView local, QStringView namespaceName) const
{
    for (const auto& [name, value] : values)
        if (name.local == local && name.namespaceName == namespaceName)
            return value;
    return std::nullopt;
}

QString WorkbookXML::ParseError::message() const
{
    return QCoreApplication::translate("WorkbookXML", "This file couldn’t be read.");
}

PreviewError WorkbookXML::limitsError()
{
    return PreviewError::message(QCoreApplication::translate("WorkbookXML", "This workbook exceeds the preview limits."),
                                 QStringLiteral("exclamationmark.triangle"));
}

void WorkbookXML::validate(const QByteArray& data, std::int64_t limit)
{
    if (data.size() > limit)
        throw limitsError();
    const std::string_view bytes(data.constData(), static_cast<std::size_t>(data.size()));
    // XML has no place for NUL, so a UTF-16 document never passes, byte-order mark or not.
    if (!isValidUTF8(bytes) || bytes.find('\0') != std::string_view::npos)
        throw PreviewError::unsupported();
    if (XMLDeclarations::present(bytes))
        throw PreviewError::unsupported();
    if (!XMLStartTags::within(bytes, {attributeLimit}))
        throw limitsError();
}

void WorkbookXML::read(const QByteArray& data, const Receiver& receive, const CancelToken& token)
{
    token.throwIfCancelled();
    validate(data, inputLimit);
    Parse(receive, token).run(data);
}

} // namespace vf
