#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vf {

// Page text with its field codes taken out: what OneNote shows, and the address of a HYPERLINK
// field when there is one. A field begins with U+FDDF and its instruction; other fields lose
// only their mark.
struct FieldText {
    static constexpr char32_t fieldMark = 0xFDDF;

    explicit FieldText(QStringView text);

    QString shown;
    bool field = false;                // a HYPERLINK instruction was read
    std::optional<QString> address;    // of the last HYPERLINK instruction; none when it gave none
};

} // namespace vf
