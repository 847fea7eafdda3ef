#pragma once

#include "Connections/S3Item.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vf {

// Reads one page of a ListObjectsV2 answer. Never fails: a page that cannot be read leaves
// `valid` false and its items are not to be used.
class S3ListParser {
public:
    static constexpr qsizetype maxBody = 67108864;
    static constexpr std::int64_t maxSize = std::int64_t(1) << 44;
    static constexpr qsizetype textLimit = 4096;

    std::vector<S3Item> items;
    bool truncated = false;
    std::optional<QString> nextToken;
    bool valid = false;

    static S3ListParser parse(const QByteArray& body);

    // The listing's LastModified: an ISO 8601 time with or without fractional seconds that must
    // carry "Z" or an offset (a zone-less text is not read as local time).
    static std::optional<QDateTime> isoTime(const QString& text);

private:
    void started(const QString& name);
    void characters(const QString& chunk);
    void ended(const QString& name);

    QStringList m_path;
    QString m_text;
    QString m_key;
    std::int64_t m_size = 0;
    std::optional<QDateTime> m_modified;
    bool m_sawRoot = false;
};

} // namespace vf
