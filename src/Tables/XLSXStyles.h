#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// Which number cells of an XLSX workbook are dates or times, decided once per workbook from its
// styles part, and the text such a cell shows. Other number formats (decimals, percent, currency)
// are not applied: those cells show the number as stored.
class XLSXStyles {
public:
    static constexpr int formatLimit = 1'000;
    static constexpr int formatCodeLimit = 4'096; // UTF-8 bytes
    static constexpr int styleLimit = 4'000;
    static constexpr std::int64_t partLimit = 524'288;
    // 9999-12-31.
    static constexpr double largestSerial = 2'958'465;

    // `data` is the styles part, none when the workbook has none (then every style is a number).
    // Throws PreviewError: the limits message, or unsupported for a malformed part.
    XLSXStyles(const std::optional<QByteArray>& data, bool date1904);

    // The shown text of a number cell storing `value` under style `style`. Throws
    // PreviewError::unsupported for a style the workbook does not have.
    QString formatted(const QString& value, int style) const;

    bool date1904() const noexcept { return m_date1904; }

    // Digits with an optional sign and nothing else, as the parts write indexes; none on overflow.
    static std::optional<std::int64_t> wholeNumber(const QString& text);
    int styleCount() const noexcept { return int(m_kinds.size()); }

private:
    enum class Kind { number, date, time, dateTime };
    static Kind kind(const QString& code);
    static Kind builtInKind(std::int64_t identifier);

    QList<Kind> m_kinds;
    bool m_date1904 = false;
    QDate m_epoch;
};

} // namespace vf
