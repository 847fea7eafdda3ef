#include "OneNote/FieldText.h"

#include <gtest/gtest.h>

#include <optional>

namespace vf {
namespace {

const QString mark = QString(QChar(0xFDDF));

struct Field {
    QString text;
    QString shown;
    bool field;
    std::optional<QString> address;
};

TEST(FieldText, TakesOutHyperlinkInstructionsAndKeepsTheirAddress)
{
    const Field fields[] = {
        {"plain text, \"quoted\"", "plain text, \"quoted\"", false, std::nullopt},
        {mark + "HYPERLINK \"https://a.example/x\" Open here", "Open here", true, "https://a.example/x"},
        {mark + "HYPERLINK https://a.example/x?q=1 Open here", "Open here", true, "https://a.example/x?q=1"},
        {"see " + mark + "  hyperlink \"https://a.example/\" there", "see there", true, "https://a.example/"},
        {mark + "PAGE 3", "PAGE 3", false, std::nullopt},
        {mark + " PAGE", " PAGE", false, std::nullopt},
        {mark + "HYPERLINK \\l \"bm\" rest", "rest", true, std::nullopt},
        {mark + "HYPERLINK \\L bm rest", "rest", true, std::nullopt},
        {mark + "HYPERLINK \"https://a.example/\" \\o \"tip\" text", "text", true, "https://a.example/"},
        // A switch without an argument leaves the next word shown.
        {mark + "HYPERLINK \"https://a.example/\" \\m text", "text", true, "https://a.example/"},
        {mark + "HYPERLINK \"https://a.example/x rest", "\"https://a.example/x rest", true, std::nullopt},
        {mark + "HYPERLINK \"\" empty", "empty", true, std::nullopt},
        {mark + "HYPERLINK \"https://one.example/\" a " + mark + "HYPERLINK \"https://two.example/\" b", "a b",
         true, "https://two.example/"},
        // A later instruction without an address clears the earlier one.
        {mark + "HYPERLINK \"https://one.example/\" a " + mark + "HYPERLINK \\l \"bm\" b", "a b", true,
         std::nullopt},
        // Only one space after the instruction goes.
        {mark + "HYPERLINK \"https://a.example/\"   wide", "  wide", true, "https://a.example/"},
        // A mark inside a quoted target ends the token: no address, and the second mark is read as a field.
        {mark + "HYPERLINK \"https://a" + mark + "PAGE\"", "\"https://aPAGE\"", true, std::nullopt},
        {mark + "HYPERLINK", "", true, std::nullopt},
        // A letter outside ASCII ends neither the keyword nor a word: U+00E9 is Alphabetic.
        {mark + "HYPERLINKé \"https://a.example/\" x", "HYPERLINKé \"https://a.example/\" x", false, std::nullopt},
        // U+216B is Alphabetic though not a letter by category, so it lengthens the keyword.
        {mark + "HYPERLINK\u216B \"https://a.example/\" x", "HYPERLINK\u216B \"https://a.example/\" x", false,
         std::nullopt},
        {mark + "HYPERLINK\u2003\"https://a.example/\"\u2003x", "x", true, "https://a.example/"},
    };
    for (const Field& each : fields) {
        const FieldText read(each.text);
        EXPECT_EQ(read.shown, each.shown) << each.text.toStdString();
        EXPECT_EQ(read.field, each.field) << each.text.toStdString();
        EXPECT_EQ(read.address, each.address) << each.text.toStdString();
    }
}

TEST(FieldText, KeepsScalarsOutsideTheBasicPlane)
{
    const QString emoji = QString::fromUcs4(U"\U0001F4CE", 1);
    const FieldText read(emoji + mark + "HYPERLINK \"https://a.example/" + emoji + "\" " + emoji);
    EXPECT_EQ(read.shown, emoji + emoji);
    EXPECT_EQ(read.address, "https://a.example/" + emoji);
}

} // namespace
} // namespace vf
