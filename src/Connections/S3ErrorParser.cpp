/*
 * Reads the error body in one pass, gathering the text since the latest start tag and storing it
 * when a Code or Message element ends.
 */
#include "Connections/S3ErrorParser.h"

#include "Connections/S3XML.h"

namespace vf {

S3ErrorParser S3ErrorParser::parse(const QByteArray& body)
{
    S3ErrorParser reader;
    if (body.isEmpty() || body.size() > maxBody || declaresDocumentType(body))
        return reader;
    const bool parsed = S3XML::read(
        body, [&](const QString&) { reader.m_text.clear(); },
        [&](const QString& chunk) {
            // With 990 characters held, a chunk of 50 adds only its first 10.
            if (reader.m_text.size() < textLimit)
                reader.m_text += chunk.left(textLimit - reader.m_text.size());
        },
        [&](const QString& name) {
            // The last Code and Message win, at any depth.
            if (name == u"Code")
                reader.code = reader.m_text;
            else if (name == u"Message")
                reader.message = reader.m_text;
        });
    // A fresh result drops any code taken before the reading failed.
    if (!parsed)
        return S3ErrorParser();
    return reader;
}

} // namespace vf
