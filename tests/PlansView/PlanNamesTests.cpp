#include "PlansView/PlanRowContent.h"
#include "PlansView/StyledText.h"

#include <QFont>

#include <gtest/gtest.h>

#include <optional>

namespace vf {
namespace {

struct MarkCase {
    const char* old;
    const char* fresh;
    std::optional<MarkedPart> marked;
};

// Offsets are UTF-16 units of the new name, counted over whole characters.
TEST(ChangedPart, WidensToSeparatorsAndCountsWholeCharacters)
{
    const MarkCase cases[] = {
        {"IMG_0042.jpg", "2024-05-01 Beach.jpg", MarkedPart {0, 16}},
        // The shared end "plan.txt" is cut back to ".txt", which begins with a separator.
        {"Project plan.txt", "project-plan.txt", MarkedPart {0, 12}},
        {"Trip 2023.jpg", "Trip 2024.jpg", MarkedPart {5, 4}},
        // The shared start "notes" does not end with a separator: all of it is new.
        {"notes", "notes-final", MarkedPart {0, 11}},
        {"notes-final", "notes", std::nullopt},
        {"same.txt", "same.txt", std::nullopt},
        // A decomposed "é" is one character: "Cafe" shares no whole character at its end.
        {"Cafe\u0301", "Cafe", MarkedPart {0, 4}},
        // Surrogate pairs and a joined family count two units per code point.
        {"Café 👨‍👩‍👧 1.txt", "Café 👨‍👩‍👧 2.txt", MarkedPart {14, 1}},
        {"a 👍🏻", "a 👍", MarkedPart {2, 2}},
        {"👍🏻.txt", "👍🏽.txt", MarkedPart {0, 4}},
        {"", "x", MarkedPart {0, 1}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(std::string(c.old) + " → " + c.fresh);
        EXPECT_EQ(changedPart(QString::fromUtf8(c.old), QString::fromUtf8(c.fresh)), c.marked);
    }
}

TEST(ChangedPart, MarkedPartIsDrawnInTheAccentAndSemibold)
{
    QFont font;
    font.setPixelSize(13);
    const QColor color(10, 20, 30);
    const QColor accent(0, 122, 255);
    const StyledText text = highlighted(QStringLiteral("Trip 2023.jpg"), QStringLiteral("Trip 2024.jpg"), font, color, accent);
    EXPECT_EQ(text.text, QStringLiteral("Trip 2024.jpg"));
    for (int i = 0; i < text.text.size(); ++i) {
        SCOPED_TRACE(i);
        const bool marked = i >= 5 && i < 9;
        EXPECT_EQ(text.colorAt(i), marked ? accent : color);
        EXPECT_EQ(text.fontAt(i).weight(), marked ? QFont::DemiBold : QFont::Normal);
        EXPECT_EQ(text.fontAt(i).pixelSize(), 13);
    }
    const StyledText unchanged = highlighted(QStringLiteral("a"), QStringLiteral("a"), font, color, accent);
    ASSERT_EQ(unchanged.formats.size(), 1);
    EXPECT_EQ(unchanged.colorAt(0), color);
}

TEST(Relative, InsideTheBaseThenTheHomeFolderElseWhole)
{
    const std::string home = "/home/u";
    const URL base = URL::fileURL("/home/u/Docs", true);
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Docs/Archive/2024", "Archive/2024"},
        {"/home/u/Docs/./Archive//2024/", "Archive/2024"},
        {"/home/u/Pictures/x.jpg", "~/Pictures/x.jpg"},
        {"/home/u/Docs/../Pictures", "~/Pictures"},
        // Only whole folder names count: "Docsy" is not inside "Docs", "/home/user2" not in "/home/u".
        {"/home/u/Docsy/a", "~/Docsy/a"},
        {"/home/user2/a", "/home/user2/a"},
        {"/home/u/Docs", "~/Docs"},
        {"/home/u", "/home/u"},
        {"/srv/data/a", "/srv/data/a"},
    };
    for (const auto& [path, shown] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(relative(URL::fileURL(path), base, home), shown);
    }
    EXPECT_EQ(relative(URL::fileURL("/home/u/Docs/a"), URL::fileURL("/home/u/x/../Docs"), home), "a");
    EXPECT_EQ(relative(URL::fileURL("/home/u/a"), base, ""), "/home/u/a");
}

TEST(ElidedInTheMiddle, KeepsBothEndsAndTheirStyles)
{
    QFont font;
    font.setPixelSize(13);
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    StyledText text;
    text.append(QStringLiteral("2024-05-01 "), bold, Qt::blue);
    text.append(QStringLiteral("A long walk along the beach in the evening light "), font, Qt::black);
    text.append(QStringLiteral("0001.jpg"), font, Qt::red);

    EXPECT_EQ(elidedInTheMiddle(text, text.naturalWidth() + 1).text, text.text);
    const qreal width = text.naturalWidth() / 2;
    const StyledText cut = elidedInTheMiddle(text, width);
    EXPECT_LE(cut.naturalWidth(), width);
    EXPECT_GT(cut.naturalWidth(), width - 30);
    const auto ellipsis = cut.text.indexOf(QChar(0x2026));
    ASSERT_GT(ellipsis, 0);
    EXPECT_TRUE(text.text.startsWith(cut.text.left(ellipsis)));
    EXPECT_TRUE(text.text.endsWith(cut.text.mid(ellipsis + 1)));
    EXPECT_TRUE(cut.text.endsWith(QStringLiteral("0001.jpg")));
    EXPECT_EQ(cut.colorAt(0), QColor(Qt::blue));
    EXPECT_EQ(cut.fontAt(0).weight(), QFont::DemiBold);
    EXPECT_EQ(cut.colorAt(int(ellipsis)), QColor(Qt::black));
    EXPECT_EQ(cut.colorAt(int(cut.text.size()) - 1), QColor(Qt::red));
    int covered = 0;
    for (const auto& range : cut.formats) {
        EXPECT_EQ(range.start, covered);
        covered += range.length;
    }
    EXPECT_EQ(covered, cut.text.size());
}

// Cutting never splits a character: a letter keeps its accent, a surrogate pair its other half.
TEST(ElidedInTheMiddle, NeverSplitsACharacter)
{
    QFont font;
    font.setPixelSize(13);
    StyledText text;
    text.append(QString::fromUtf8("e\u0301\U0001D11E").repeated(20), font, Qt::black);
    for (qreal width = 10; width < text.naturalWidth(); width += 7) {
        SCOPED_TRACE(width);
        const StyledText cut = elidedInTheMiddle(text, width);
        const auto ellipsis = cut.text.indexOf(QChar(0x2026));
        ASSERT_GE(ellipsis, 0);
        EXPECT_EQ(ellipsis % 2, 0);
        EXPECT_EQ((cut.text.size() - ellipsis - 1) % 2, 0);
    }
}

} // namespace
} // namespace vf
