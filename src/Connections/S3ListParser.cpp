/*
 * Turns the XML of one listing page into items while S3XML::read walks through it, without
 * building a tree. Element names are stacked in m_path, text gathers in m_text, and a closing tag
 * decides by its own name and its parent's where that text goes. An entry is collected field by
 * field and joins the list at its own closing tag.
 */
#include "Connections/S3ListParser.h"

#include "Connections/S3XML.h"

#include <QRegularExpression>

#include <algorithm>

namespace vf {

S3ListParser S3ListParser::parse(const QByteArray& body)
{
    S3ListParser reader;
    if (body.size() > maxBody || declaresDocumentType(body))
        return reader;
    const bool parsed = S3XML::read(
        body, [&](const QString& name) { reader.started(name); },
        [&](const QString& chunk) { reader.characters(chunk); }, [&](const QString& name) { reader.ended(name); });
    // Items read before a syntax error stay in the list, so only this flag tells a full page from
    // a broken one. Well-formed XML without a ListBucketResult element is refused too.
    reader.valid = parsed && reader.m_sawRoot;
    return reader;
}

std::optional<QDateTime> S3ListParser::isoTime(const QString& text)
{
    // Qt reads a zone-less text as local time; the listing's time must name its zone.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

void S3ListParser::started(const QString& name)
{
    m_path << name;
    m_text.clear();
    if (name == u"ListBucketResult")
        m_sawRoot = true;
    // Without this reset an entry that lacks a field would take over the value of the entry before
    // it.
    if (name == u"Contents" || name == u"CommonPrefixes") {
        m_key.clear();
        m_size = 0;
        m_modified.reset();
    }
}

void S3ListParser::characters(const QString& chunk)
{
    // Bounded: Qt hands over a whole in-memory text as one chunk, so the chunk itself is cut.
    if (m_text.size() < textLimit)
        m_text += chunk.left(textLimit - m_text.size());
}

void S3ListParser::ended(const QString& name)
{
    // The closing name is still on the stack, so its parent is one below the top. The root has no
    // parent and matches none of the nested cases.
    const QString parent = m_path.size() >= 2 ? m_path.at(m_path.size() - 2) : QString();
    if (parent == u"Contents" && name == u"Key") {
        m_key = m_text;
    } else if (parent == u"CommonPrefixes" && name == u"Prefix") {
        m_key = m_text;
    } else if (parent == u"Contents" && name == u"Size") {
        bool ok = false;
        const qlonglong value = m_text.toLongLong(&ok);
        // toLongLong also skips surrounding blanks, which a size never has.
        static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?\d+$)"));
        // A size of -5 or an unreadable one becomes 0, and one above maxSize becomes maxSize.
        m_size = ok && decimal.match(m_text).hasMatch() ? std::clamp<std::int64_t>(value, 0, maxSize) : 0;
    } else if (parent == u"Contents" && name == u"LastModified") {
        m_modified = isoTime(m_text);
    } else if (parent == u"ListBucketResult" && name == u"IsTruncated") {
        truncated = m_text == u"true";
    } else if (parent == u"ListBucketResult" && name == u"NextContinuationToken") {
        nextToken = m_text;
    } else if (name == u"Contents") {
        if (!m_key.isEmpty())
            items.push_back(S3Item { m_key, m_size, m_modified, false });
    } else if (name == u"CommonPrefixes") {
        if (!m_key.isEmpty())
            items.push_back(S3Item { m_key, 0, std::nullopt, true });
    }
    if (!m_path.isEmpty())
        m_path.removeLast();
    m_text.clear();
}

} // namespace vf
