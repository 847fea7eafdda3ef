#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vf::BinaryPropertyList {

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::vector<std::pair<QString, Value>>;
// A date: seconds since 2001-01-01 00:00:00 UTC.
struct Date {
    double seconds = 0;
};
struct UID {
    std::uint64_t value = 0;
};

// One decoded object; integers keep their sign (16-byte integers hold an unsigned value).
struct Value {
    std::variant<bool, std::int64_t, std::uint64_t, double, Date, QByteArray, QString, UID, std::shared_ptr<Array>,
                 std::shared_ptr<Dictionary>>
        data;
};

// The top object of a binary property list (version 00), decoded only when
// BinaryPropertyListBudget::permits() allows the bytes at the limit; none for other bytes,
// damaged lists and objects without a form here (null, keys that are not texts).
std::optional<Value> decode(QByteArrayView bytes, std::int64_t limit = 524'288);

// The value as an XML property list, in the layout other tools write.
QByteArray toXML(const Value& value);

} // namespace vf::BinaryPropertyList
