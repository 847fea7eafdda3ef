/*
 * Checks how a styles part turns a stored cell value and a style index into the text a cell shows.
 * The tests build small parts in memory, hand them to XLSXStyles with the date system flag and
 * compare what formatted returns. Values that fit no date come back as stored, while bad indexes
 * and oversized or malformed parts throw.
 */
#include "Tables/XLSXStyles.h"

#include "Previews/PreviewError.h"

#include <gtest/gtest.h>

#include <string>

namespace vf {
namespace {

// A styles part whose cell styles name `ids` in order, with custom formats `formats` (id, code).
QByteArray stylesPart(const QList<int>& ids, const QList<std::pair<int, QString>>& formats = {})
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!formats.isEmpty()) {
        xml += "<numFmts count=\"" + QByteArray::number(formats.size()) + "\">";
        // Codes sit inside an attribute, so they are escaped: the quotes in "Day" d would
        // otherwise end formatCode early.
        for (const auto& [id, code] : formats)
            xml += "<numFmt numFmtId=\"" + QByteArray::number(id) + "\" formatCode=\"" + code.toHtmlEscaped().toUtf8()
                + "\"/>";
        xml += "</numFmts>";
    }
    xml += "<cellXfs count=\"" + QByteArray::number(ids.size()) + "\">";
    for (const int id : ids)
        xml += "<xf numFmtId=\"" + QByteArray::number(id) + "\" fontId=\"0\"/>";
    return xml + "</cellXfs></styleSheet>";
}

// Gives "none" if nothing was thrown, "unsupported" for that error kind, and otherwise the error's
// own message, so tables can compare plain text. Only PreviewError is caught; another exception
// still fails the test.
std::string failure(const auto& run)
{
    try {
        run();
        return "none";
    } catch (const PreviewError& error) {
        if (error.kind() == PreviewError::Kind::unsupported)
            return "unsupported";
        return error.text().toStdString();
    }
}

constexpr char limits[] = "This workbook exceeds the preview limits.";

// Styles 0 to 3: a number, a built-in date, date-time and time.
const QByteArray mixed = stylesPart({0, 14, 22, 21});

// The style is an index into the part's cell styles, not a format id: in `mixed`, style 1 leads to
// format 14 and style 3 to format 21.
struct Shown {
    bool date1904;
    int style;
    const char* value;
    const char* text;
};

TEST(XLSXStylesTests, NumberCellsShowDatesAndTimesOfBothSystems)
{
    // In the 1900 system 60 is 29 February, a day the calendar of 1900 lacks, so 61 is 1 March;
    // the 1904 system starts at 0 on 1 January 1904. A time style drops whole days: 60.25 leaves
    // 0.25 × 24 = 6 hours. Half a day past 2958465 is out of range and stays as stored.
    const Shown cases[] = {
        {false, 1, "1", "1900-01-01"},
        {false, 1, "59", "1900-02-28"},
        {false, 1, "60", "1900-02-29"},
        {false, 1, "61", "1900-03-01"},
        {false, 1, "45000", "2023-03-15"},
        {false, 1, "0", "1899-12-31"},
        {false, 1, "2958465", "9999-12-31"},
        {false, 1, "2958465.5", "2958465.5"},
        {false, 1, "-1", "-1"},
        {false, 1, "+-1", "+-1"},
        {false, 1, "soon", "soon"},
        {false, 1, " 45000", " 45000"},
        {false, 1, "4.5E4", "2023-03-15"},
        {false, 2, "45000.75", "2023-03-15 18:00:00"},
        {false, 2, "60.5", "1900-02-29 12:00:00"},
        // Rounded to the second first, so the day and the 29 February rule follow the rounded value.
        {false, 2, "60.9999999999", "1900-03-01 00:00:00"},
        {false, 2, "59.99999999999", "1900-02-29 00:00:00"},
        {false, 3, "0.5", "12:00:00"},
        {false, 3, "60.25", "06:00:00"},
        {false, 3, "0.333333333333333", "08:00:00"},
        {false, 3, "0.999999999999", "00:00:00"},
        {false, 0, "45000.75", "45000.75"},
        {true, 1, "0", "1904-01-01"},
        {true, 1, "1", "1904-01-02"},
        {true, 1, "60", "1904-03-01"},
        {true, 2, "60.5", "1904-03-01 12:00:00"},
    };
    const XLSXStyles system1900(mixed, false);
    const XLSXStyles system1904(mixed, true);
    for (const Shown& c : cases) {
        const XLSXStyles& styles = c.date1904 ? system1904 : system1900;
        EXPECT_EQ(styles.formatted(QString::fromUtf8(c.value), c.style), QString::fromUtf8(c.text))
            << (c.date1904 ? "1904 " : "1900 ") << c.style << " " << c.value;
    }
}

// What 45000.75 shows under a custom format names the format's kind.
TEST(XLSXStylesTests, CustomFormatCodesAreSortedIntoKinds)
{
    // 45000.75 has both a day and a fraction, so each kind yields a different text; 0.75 × 24
    // gives the 18 hours.
    const char* date = "2023-03-15";
    const char* time = "18:00:00";
    const char* dateTime = "2023-03-15 18:00:00";
    const char* number = "45000.75";
    // Only the kind counts, not the layout: h:mm AM/PM still shows 18:00:00. Bracketed hours or
    // minutes are durations and stay numbers, and the d in [Red] makes no date.
    const std::pair<const char*, const char*> cases[] = {
        {"mm-dd-yy", date},
        {"[$-409]mmmm d, yyyy", date},
        {"\"Day\" d", date},
        {"mmm", date},
        {"yyyy\\-mm\\-dd", date},
        {"h:mm AM/PM", time},
        {"mm:ss", time},
        {"hh:mm:ss.000", time},
        {"yyyy-mm-dd hh:mm", dateTime},
        {"d h", dateTime},
        {"d s", dateTime},
        {"General", number},
        {"0.00", number},
        {"#,##0_);(#,##0)", number},
        {"[Red]0.00", number},
        {"[h]:mm:ss", number},
        {"[mm]:ss", number},
        // An escaped or filled letter is literal; a quote hidden by a backslash does not open text.
        {"0\\d", number},
        {"0*m", number},
        {"\"x\\\"d", number},
        {"[>=100]0", number},
    };
    for (const auto& [code, shown] : cases) {
        // The single cell style names format 164, so style 0 resolves to the code under test.
        const XLSXStyles styles(stylesPart({164}, {{164, QString::fromUtf8(code)}}), false);
        EXPECT_EQ(styles.formatted(QStringLiteral("45000.75"), 0), QString::fromUtf8(shown)) << code;
    }
}

TEST(XLSXStylesTests, StylesFallBackToNumbersAndRefuseUnknownIndexes)
{
    // Without a styles part, style 0 still exists and means a plain number. An empty style list,
    // below, behaves the same and counts as one style.
    const XLSXStyles none(std::nullopt, false);
    EXPECT_EQ(none.formatted(QStringLiteral("45000"), 0), QStringLiteral("45000"));
    EXPECT_EQ(failure([&] { none.formatted(QStringLiteral("45000"), 1); }), "unsupported");
    EXPECT_EQ(failure([&] { none.formatted(QStringLiteral("45000"), -1); }), "unsupported");

    const XLSXStyles empty(QByteArray("<styleSheet><cellXfs count=\"0\"/></styleSheet>"), false);
    EXPECT_EQ(empty.styleCount(), 1);
    EXPECT_EQ(empty.formatted(QStringLiteral("45000"), 0), QStringLiteral("45000"));

    // An xf without numFmtId is a number. With two styles, 1 is the last valid index and 2 throws.
    const XLSXStyles unnamed(QByteArray("<styleSheet><cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"), false);
    EXPECT_EQ(unnamed.formatted(QStringLiteral("45000"), 0), QStringLiteral("45000"));
    EXPECT_EQ(unnamed.formatted(QStringLiteral("45000"), 1), QStringLiteral("2023-03-15"));
    EXPECT_EQ(failure([&] { unnamed.formatted(QStringLiteral("45000"), 2); }), "unsupported");

    // A workbook's own format 14 wins over the built-in date.
    const XLSXStyles overridden(stylesPart({14}, {{14, QStringLiteral("0.00")}}), false);
    EXPECT_EQ(overridden.formatted(QStringLiteral("45000"), 0), QStringLiteral("45000"));
}

// Ids run upwards from 164 without repeats, since a repeated id is refused with the same message
// and would hide the count limit.
QByteArray manyFormats(int count)
{
    QList<std::pair<int, QString>> formats;
    for (int i = 0; i < count; ++i)
        formats.append({164 + i, QStringLiteral("0.00")});
    return stylesPart({0}, formats);
}

TEST(XLSXStylesTests, HostileStylesPartsAreRefused)
{
    // Count limits are tested in pairs, the largest accepted value and one more. Faulty numFmt
    // entries report the limits message, while faulty xf ids are unsupported. The last part
    // exceeds 524,288 bytes because its tags come on top of that many spaces.
    const std::pair<QByteArray, std::string> cases[] = {
        {manyFormats(1'000), "none"},
        {manyFormats(1'001), limits},
        {stylesPart(QList<int>(4'000, 0)), "none"},
        {stylesPart(QList<int>(4'001, 0)), limits},
        {stylesPart({164}, {{164, QString(4'096, u'0')}}), "none"},
        {stylesPart({164}, {{164, QString(4'097, u'0')}}), limits},
        {stylesPart({0}, {{164, "0"}, {164, "0.0"}}), limits},
        {"<styleSheet><numFmts><numFmt formatCode=\"0\"/></numFmts></styleSheet>", limits},
        {"<styleSheet><numFmts><numFmt numFmtId=\"-1\" formatCode=\"0\"/></numFmts></styleSheet>", limits},
        {"<styleSheet><numFmts><numFmt numFmtId=\"164\"/></numFmts></styleSheet>", limits},
        {"<styleSheet><cellXfs><xf numFmtId=\"x\"/></cellXfs></styleSheet>", "unsupported"},
        {"<styleSheet><cellXfs><xf numFmtId=\"-1\"/></cellXfs></styleSheet>", "unsupported"},
        {"<styleSheet><cellXfs><xf numFmtId=\"+14\"/></cellXfs></styleSheet>", "none"},
        {"<workbook/>", "unsupported"},
        {"<styleSheet>", "unsupported"},
        {"<!DOCTYPE s><styleSheet/>", "unsupported"},
        {"<styleSheet><!-- <!entity --></styleSheet>", "unsupported"},
        {"<styleSheet>" + QByteArray(524'288, ' ') + "</styleSheet>", limits},
    };
    // Constructing alone triggers the checks. The label is cut to 120 bytes because some parts are
    // very long.
    for (const auto& [part, expected] : cases)
        EXPECT_EQ(failure([&] { XLSXStyles(part, false); }), expected) << part.left(120).toStdString();
}

} // namespace
} // namespace vf
