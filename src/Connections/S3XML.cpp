/*
 * Screens S3 answer bodies for document types and turns XML into start, text and end callbacks;
 * read does not run that check itself, so callers do it first.
 */
#include "Connections/S3XML.h"

#include "NativeReaders/WQXMLReader.h"

#include <QXmlStreamReader>

namespace vf {

bool declaresDocumentType(const QByteArray& body)
{
    return body.contains("<!DOCTYPE") || body.contains("<!ENTITY") || body.contains('\0');
}

bool S3XML::read(const QByteArray& body, const Event& started, const Event& characters, const Event& ended)
{
    QXmlStreamReader reader(body);
    // With namespace processing off, a prefix needs no declaration and qualifiedName gives the tag
    // as written, such as a:Key.
    reader.setNamespaceProcessing(false);
    const auto result = WQXMLReader::parse(reader, [&](QXmlStreamReader& xml) {
        switch (xml.tokenType()) {
        case QXmlStreamReader::StartElement:
            started(xml.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            if (!xml.isCDATA())
                characters(xml.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            ended(xml.qualifiedName().toString());
            break;
        default:
            break;
        }
    });
    return result.has_value();
}

} // namespace vf
