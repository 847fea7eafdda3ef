/*
 * Checks the two outward forms of a SearchFilter: the texts shown for it (chips, summary and debug
 * description) and its JSON encoding. The text tests share a fixture that sets US English as the
 * default locale, while the tests for kinds and coding run without it. The coding tests encode a
 * filter, sometimes change one key of the JSON object, and decode it again.
 */
#include "AI/SearchFilter.h"

#include <QJsonArray>
#include <QLocale>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Kind = SearchFilter::Kind;

// Sizes and dates are written in the manner of the default locale. That setting is global, so each
// test saves it, replaces it and restores it.
class SearchFilterTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

    // Local midnight, as the texts show local days.
    static QDateTime day(int y, int m, int d) { return QDate(y, m, d).startOfDay(); }

private:
    QLocale m_locale;
};

TEST_F(SearchFilterTexts, DefaultFilterShowsNothing)
{
    const SearchFilter filter;
    EXPECT_TRUE(filter.isEmpty());
    EXPECT_TRUE(filter.chips().empty());
    EXPECT_EQ(filter.summary(), QString());
    EXPECT_FALSE(filter.dateDescription());
    EXPECT_EQ(filter.description(), QStringLiteral("(everything)"));
    // A list holding one empty string still counts as a condition: isEmpty asks whether the list
    // has entries, not whether they say anything.
    SearchFilter withEmptyName;
    withEmptyName.nameContains = {QString()};
    EXPECT_FALSE(withEmptyName.isEmpty());
}

TEST_F(SearchFilterTexts, ChipsFollowDeclarationAndCodeUnitOrder)
{
    SearchFilter filter;
    // Kinds appear in the order they are declared, so folder comes before image although it was
    // given second. Extensions are sorted by code unit, which puts the capital "PDF" before "doc"
    // and "zip". Name parts and keywords keep the order given: "tax" stays ahead of "2024".
    filter.kinds = {Kind::image, Kind::folder};
    filter.extensions = {"zip", "PDF", "doc"};
    filter.minSize = 1'000'000;
    filter.nameContains = {"tax", "2024"};
    filter.keywords = {"acme"};
    filter.contentQuery = QStringLiteral("Lisbon trip");
    const std::vector<SearchFilter::Chip> expected = {
        {"folder", "Folders"},
        {"photo", "Images"},
        {"doc", ".PDF"},
        {"doc", ".doc"},
        {"doc", ".zip"},
        {"scalemass", "Over 1 MB"},
        {"textformat", "Name contains “tax”"},
        {"textformat", "Name contains “2024”"},
        {"character.textbox", "“acme”"},
        {"text.magnifyingglass", "About “Lisbon trip”"},
    };
    EXPECT_EQ(filter.chips(), expected);
    EXPECT_EQ(filter.summary(), QStringLiteral("Folders · Images · .PDF · .doc · .zip · Over 1 MB · Name contains "
                                               "“tax” · Name contains “2024” · “acme” · About “Lisbon trip”"));
}

TEST_F(SearchFilterTexts, SizeAndDateTexts)
{
    struct Case {
        std::optional<std::int64_t> minSize, maxSize;
        std::optional<QDateTime> after, before;
        QString summary;
    };
    // The upper date is exclusive while the text shows the last day included: 1 June up to
    // midnight on 8 June reads "Jun 1, 2025 – Jun 7, 2025", and a span of one day shrinks to a
    // single date. Equal sizes are not shortened this way. Sizes use decimal units, so 1'500'000
    // bytes is 1.5 MB.
    const Case cases[] = {
        {1'000'000, std::nullopt, {}, {}, "Over 1 MB"},
        {std::nullopt, 1'500'000, {}, {}, "Under 1.5 MB"},
        {1'000'000, 5'000'000, {}, {}, "1 MB–5 MB"},
        {100, 100, {}, {}, "100 bytes–100 bytes"},
        {{}, {}, day(2025, 6, 11), day(2025, 6, 12), "Modified Jun 11, 2025"},
        {{}, {}, day(2025, 6, 1), day(2025, 6, 8), "Modified Jun 1, 2025 – Jun 7, 2025"},
        {{}, {}, day(2025, 3, 1), day(2025, 3, 4), "Modified Mar 1, 2025 – Mar 3, 2025"},
        {{}, {}, day(2025, 6, 1), {}, "Modified since Jun 1, 2025"},
        {{}, {}, {}, day(2025, 6, 1), "Modified before Jun 1, 2025"},
    };
    for (const Case& c : cases) {
        SearchFilter filter;
        filter.minSize = c.minSize;
        filter.maxSize = c.maxSize;
        filter.modifiedAfter = c.after;
        filter.modifiedBefore = c.before;
        EXPECT_EQ(filter.summary(), c.summary);
    }
}

TEST_F(SearchFilterTexts, DebugDescription)
{
    SearchFilter filter;
    filter.kinds = {Kind::pdf, Kind::image};
    filter.extensions = {"zip", "doc"};
    filter.minSize = 10;
    filter.modifiedAfter = QDateTime(QDate(2024, 5, 1), QTime(13, 45));
    filter.nameContains = {"b", "a"};
    filter.keywords = {"x"};
    filter.contentQuery = QStringLiteral("trip");
    // Conditions that are not set, here maxSize and modifiedBefore, are left out entirely. Kinds
    // and extensions are put in order, name parts stay as given ("b" before "a"), and the time is
    // printed without a zone.
    EXPECT_EQ(filter.description(), QStringLiteral("kinds=[\"image\", \"pdf\"] ext=[\"doc\", \"zip\"] minSize=10 "
                                                   "after=2024-05-01T13:45:00 name∋[\"b\", \"a\"] keywords=[\"x\"] "
                                                   "content=“trip”"));
}

TEST(SearchFilterKinds, NamesAndRawValues)
{
    // The count and the two ends pin the list of kinds, so adding a kind means updating this test.
    // The loop below then proves that each raw value leads back to its own kind.
    ASSERT_EQ(Kind::allCases().size(), 15u);
    EXPECT_EQ(Kind::allCases().front(), Kind::folder);
    EXPECT_EQ(Kind::allCases().back(), Kind::comic);
    for (const Kind kind : Kind::allCases())
        EXPECT_EQ(Kind::fromRawValue(kind.rawValue()), kind);
    // The lookup is case-sensitive: the raw value is "image".
    EXPECT_FALSE(Kind::fromRawValue("Image"));
    EXPECT_EQ(Kind(Kind::diskImage).rawValue(), QStringLiteral("diskImage"));
    EXPECT_EQ(Kind(Kind::pdf).noun(), QStringLiteral("PDFs"));
    EXPECT_EQ(Kind(Kind::diskImage).noun(), QStringLiteral("disk images"));
    EXPECT_EQ(Kind(Kind::application).englishTitle(), QStringLiteral("Apps"));
    EXPECT_EQ(Kind(Kind::code).symbol(), QStringLiteral("chevron.left.forwardslash.chevron.right"));
}

TEST(SearchFilterCoding, DatesAreSecondsSince2001)
{
    SearchFilter filter;
    filter.modifiedAfter = QDateTime(QDate(2025, 6, 11), QTime(0, 0), Qt::UTC);
    // From 1 January 2001 to 11 June 2025 there are 8766 days in 24 years, six of them leap years,
    // plus 161 days. That makes 8927 days of 86400 seconds, or 771292800. The date is given in UTC
    // so the result is the same in every zone.
    EXPECT_EQ(filter.encoded().value("modifiedAfter").toDouble(), 771292800.0);
}

TEST(SearchFilterCoding, RoundTripIsEqual)
{
    SearchFilter filter;
    filter.kinds = {Kind::pdf, Kind::diskImage};
    filter.extensions = {"tar.gz"};
    // This is 2^53 + 1. Passing through a double would round it to 9007199254740992 and break the
    // equality, so the value has to travel as an integer.
    filter.minSize = 9'007'199'254'740'993;   // beyond a double's exact integers
    // Zero is a limit that has been set and must not come back as a missing one.
    filter.maxSize = 0;
    filter.modifiedAfter = QDateTime(QDate(2025, 6, 11), QTime(0, 0), Qt::UTC);
    // A date before 2001 encodes as a negative number. It also lies before modifiedAfter, and the
    // round trip must keep even such a reversed range unchanged.
    filter.modifiedBefore = QDateTime(QDate(1999, 1, 2), QTime(3, 4, 5), Qt::UTC);
    filter.nameContains = {"Q3 Report"};
    filter.contentQuery = QStringLiteral("");
    filter.keywords = {"acme", "2024"};
    EXPECT_EQ(SearchFilter::decoded(filter.encoded()), filter);
    EXPECT_EQ(SearchFilter::decoded(SearchFilter().encoded()), SearchFilter());
}

TEST(SearchFilterCoding, RequiredKeysAndKindValues)
{
    using Code = SearchFilter::DecodingError::Code;
    const QJsonObject base = SearchFilter().encoded();
    // Turns the outcome into a value that can be compared: nullopt when decoding succeeds,
    // otherwise the error code. Exceptions of other types pass through and fail the test.
    const auto codeOf = [](const QJsonObject& object) -> std::optional<Code> {
        try {
            SearchFilter::decoded(object);
            return std::nullopt;
        } catch (const SearchFilter::DecodingError& error) {
            return error.code;
        }
    };
    // The keywords key is required even when the list is empty, as it is in the default filter.
    QJsonObject noKeywords = base;
    noKeywords.remove("keywords");
    EXPECT_EQ(codeOf(noKeywords), Code::keyNotFound);
    // For an optional limit, null is accepted just as if no limit had been set.
    QJsonObject nullMinimum = base;
    nullMinimum.insert("minSize", QJsonValue::Null);
    EXPECT_EQ(codeOf(nullMinimum), std::nullopt);
    EXPECT_EQ(codeOf(base), std::nullopt);
    // A string is the right type here but names no kind, so the error is dataCorrupted. The size
    // given as text below has the wrong type and yields typeMismatch.
    QJsonObject capitalKind = base;
    capitalKind.insert("kinds", QJsonArray{"Image"});
    EXPECT_EQ(codeOf(capitalKind), Code::dataCorrupted);
    QJsonObject textSize = base;
    textSize.insert("minSize", "100");
    EXPECT_EQ(codeOf(textSize), Code::typeMismatch);
    // Keys the decoder does not know are ignored.
    QJsonObject extra = base;
    extra.insert("unknown", 1);
    EXPECT_EQ(codeOf(extra), std::nullopt);
}

} // namespace
} // namespace vf
