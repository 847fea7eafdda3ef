#pragma once

#include "History/HistoryEntry.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf::HistoryCoding {

// The stored form: a JSON array of entry objects, keys in a fixed order, no pretty printing.
// A path that is not UTF-8 keeps its bytes: each byte outside a valid sequence is written as the
// lone surrogate U+DC00 + byte, which valid UTF-8 never yields.
QByteArray encode(const std::vector<HistoryEntry>& entries);
QByteArray encode(const std::vector<std::shared_ptr<const HistoryEntry>>& entries);
QByteArray encode(const HistoryEntry& entry);

// One entry from its object, or the reason it cannot be read.
std::expected<HistoryEntry, QString> decode(const QJsonValue& value);

struct Decoded {
    std::vector<HistoryEntry> entries;
    int dropped = 0;   // unreadable entries left out
};
// Nothing when the data is not a JSON array.
std::optional<Decoded> decodeAll(const QByteArray& data);

// The text form of a byte path and back; nothing for a text holding a lone surrogate that
// stands for no byte.
QString textOfBytes(std::string_view bytes);
std::optional<std::string> bytesOfText(const QString& text);

// Seconds since 2001-01-01 00:00:00 UTC, and back (to the microsecond).
double referenceSeconds(HistoryDate date);
HistoryDate dateOfReferenceSeconds(double seconds);

} // namespace vf::HistoryCoding
