/*
 * Fixes the behaviour of the small values that a recipe is made of: the name transforms, the
 * spellings under which enum values are looked up, and equality and hashing of whole recipes.
 * Transforms are pure functions from text to text, so they are tested with tables of input and
 * result, once for ordinary text and once for bytes that are not UTF-8. The results must not
 * depend on the default locale, which one test changes and restores.
 */
#include "Plans/PlanRecipe.h"

#include "Platform/LosslessText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <unordered_set>

namespace vf {
namespace {

using T = PlanRecipe::NameTransform;

TEST(NameTransforms, TableOfNames)
{
    struct Case {
        T transform;
        const char16_t* name;
        const char16_t* result;
    };
    // A run of spaces gives one separator and outer spaces give none, so a name of spaces alone
    // becomes empty. Title case starts a word only after whitespace: the n in O'neil, the s after
    // the hyphen and the ending after a dot stay small. It changes letters but no spacing, so the
    // double space before "more" remains. Results can be longer than their input, as when ß
    // becomes SS.
    const Case cases[] = {
        {T::spacesToDashes, u"  My  Holiday Photo ", u"My-Holiday-Photo"},
        {T::spacesToUnderscores, u"  My  Holiday Photo ", u"My_Holiday_Photo"},
        {T::removeSpaces, u"  My  Holiday Photo ", u"MyHolidayPhoto"},
        // Only U+0020 is a space for these three.
        {T::spacesToDashes, u"a\tb c", u"a\tb-c"},
        {T::spacesToUnderscores, u"a\tb c", u"a\tb_c"},
        {T::removeSpaces, u"a\tb c\u00A0d", u"a\tbc\u00A0d"},
        {T::spacesToDashes, u"   ", u""},
        {T::titlecase, u"hELLO wORLD", u"Hello World"},
        {T::titlecase, u"o'neil-smith", u"O'neil-smith"},
        {T::titlecase, u"two\twords\nand  more", u"Two\tWords\nAnd  More"},
        {T::titlecase, u"1st PLACE.JPG", u"1st Place.jpg"},
        {T::titlecase, u"\u01C6emal", u"\u01C5emal"},   // the title form, not the capital
        {T::titlecase, u"\U00010428\U00010429 x", u"\U00010400\U00010429 X"},   // a word starting outside the BMP
        {T::lowercase, u"Straße ÉTÉ.TXT", u"straße été.txt"},
        {T::uppercase, u"straße été.txt", u"STRASSE ÉTÉ.TXT"},
        {T::lowercase, u"İSTANBUL", u"i\u0307stanbul"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(apply(c.transform, name), QString::fromUtf16(c.result))
            << rawValue(c.transform).toStdString() << " on " << name.toStdString();
    }
}

TEST(NameTransforms, CaseChangesIgnoreTheUserLocale)
{
    // The default locale belongs to the whole process. The checks below are EXPECT, which carries
    // on after a failure, so the restoring line at the end is reached either way.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Turkish rules would give "tıtle" and "TİTLE".
    EXPECT_EQ(apply(T::lowercase, QStringLiteral("TITLE")), QStringLiteral("title"));
    EXPECT_EQ(apply(T::uppercase, QStringLiteral("title")), QStringLiteral("TITLE"));
    EXPECT_EQ(apply(T::titlecase, QStringLiteral("ISTANBUL ile")), QStringLiteral("Istanbul Ile"));
    QLocale::setDefault(saved);
}

TEST(NameTransforms, BytesThatAreNotUTF8SurviveEveryTransform)
{
    struct Case {
        T transform;
        std::string bytes;
        std::string result;
    };
    // A stray byte has no case and passes unchanged, but it does take a place in its word: after a
    // leading \xC9 the t is no longer first and stays small, and AB after SONG\xC9 starts no new
    // word. The cases include a truncated sequence next to a complete one, and an encoded
    // surrogate. Some literals are split because a hex escape would otherwise swallow the letters
    // A and B that follow it.
    const Case cases[] = {
        {T::lowercase, "CAF\xC9.txt", "caf\xC9.txt"},
        {T::uppercase, "caf\xE9 \xFF.txt", "CAF\xE9 \xFF.TXT"},
        {T::titlecase, "\xC9t\xC9 SONG", "\xC9t\xC9 Song"},
        {T::titlecase, "SONG\xC9" "AB \xED\xA0\x80X", "Song\xC9" "ab \xED\xA0\x80x"},
        {T::lowercase, "\xF0\x9F\x98\x80\xF0\x9F A", "\xF0\x9F\x98\x80\xF0\x9F a"},
        {T::spacesToDashes, " \xFF  x ", "\xFF-x"},
        {T::removeSpaces, "a \x80 b", "a\x80" "b"},
    };
    for (const Case& c : cases) {
        const QString text = losslessText(c.bytes);
        EXPECT_EQ(bytesOfLossless(apply(c.transform, text)), c.result) << rawValue(c.transform).toStdString();
    }
}

TEST(NameTransforms, TitlesAndRawValuesInMenuOrder)
{
    const char* raws[] = {"lowercase", "uppercase", "titlecase", "spacesToDashes", "spacesToUnderscores",
                          "removeSpaces"};
    const char* titles[] = {"lowercase", "uppercase", "title case", "spaces → dashes", "spaces → underscores",
                            "remove spaces"};
    // The loop follows the program's own list, so a transform added there needs its entry, at the
    // same position, in both arrays above.
    const auto& all = allNameTransforms();
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(rawValue(all[i]), QLatin1String(raws[i]));
        EXPECT_EQ(nameTransformFromRawValue(QLatin1String(raws[i])), all[i]);
        EXPECT_EQ(title(all[i]), QString::fromUtf8(titles[i]));
    }
    // A title such as "title case" is for display and isn't accepted as a raw value.
    for (const char* raw : {"Lowercase", "title case", "", "spaces"})
        EXPECT_FALSE(nameTransformFromRawValue(QString::fromUtf8(raw))) << raw;
}

TEST(RecipeValues, VocabulariesTakeOnlyTheirExactSpellings)
{
    const char* keys[] = {"year", "month", "day", "kind", "extension", "camera"};
    for (std::size_t i = 0; i < allGroupKeys().size(); ++i) {
        EXPECT_EQ(rawValue(allGroupKeys()[i]), QLatin1String(keys[i]));
        EXPECT_EQ(groupKeyFromRawValue(QLatin1String(keys[i])), allGroupKeys()[i]);
    }
    const char* sources[] = {"taken", "created", "modified", "best"};
    for (std::size_t i = 0; i < allDateSources().size(); ++i) {
        EXPECT_EQ(rawValue(allDateSources()[i]), QLatin1String(sources[i]));
        EXPECT_EQ(dateSourceFromRawValue(QLatin1String(sources[i])), allDateSources()[i]);
    }
    EXPECT_FALSE(groupKeyFromRawValue(QStringLiteral("Year")));
    EXPECT_FALSE(groupKeyFromRawValue(QStringLiteral("date")));
    EXPECT_FALSE(dateSourceFromRawValue(QStringLiteral("Taken")));
}

TEST(RecipeValues, DefaultsAndMemberwiseEquality)
{
    const PlanRecipe trash {PlanRecipe::Trash {}};
    EXPECT_EQ(trash.filter, SearchFilter {});
    EXPECT_EQ(trash.dateSource, PlanRecipe::DateSource::best);

    // The order of the transforms is part of the recipe, even where both orders would give the
    // same name.
    const PlanRecipe lowerThenDashes {PlanRecipe::Rename {QStringLiteral("{name}"), {T::lowercase, T::spacesToDashes}}};
    const PlanRecipe dashesThenLower {PlanRecipe::Rename {QStringLiteral("{name}"), {T::spacesToDashes, T::lowercase}}};
    EXPECT_NE(lowerThenDashes, dashesThenLower);

    const PlanRecipe byYear {PlanRecipe::Group {PlanRecipe::GroupKey::year, std::nullopt}};
    const PlanRecipe byYearInside {PlanRecipe::Group {PlanRecipe::GroupKey::year, QStringLiteral("Sorted")}};
    const PlanRecipe byYearInsideEmpty {PlanRecipe::Group {PlanRecipe::GroupKey::year, QString()}};
    EXPECT_NE(byYear, byYearInside);
    EXPECT_NE(byYear, byYearInsideEmpty);   // an absent folder equals only an absent one

    PlanRecipe images = byYear;
    images.filter.kinds.insert(SearchFilter::Kind::image);
    PlanRecipe taken = byYear;
    taken.dateSource = PlanRecipe::DateSource::taken;
    const PlanRecipe moveTrash {PlanRecipe::Move {QStringLiteral("trash")}};
    // Each recipe differs from the others in at least one part. Comparing every pair, the diagonal
    // included, shows a part that equality leaves out, since two entries would then be equal.
    const std::vector<PlanRecipe> all {trash, lowerThenDashes, dashesThenLower, byYear, byYearInside,
                                       byYearInsideEmpty, images, taken, moveTrash};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = 0; j < all.size(); ++j)
            EXPECT_EQ(all[i] == all[j], i == j) << i << " " << j;
    }
    // The set keeps its size even if two hashes collide, because equality decides in the end. What
    // a hash must guarantee is checked next: equal recipes have equal hashes.
    EXPECT_EQ(std::unordered_set<PlanRecipe>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(std::hash<PlanRecipe> {}(byYear), std::hash<PlanRecipe> {}(PlanRecipe {byYear}));
}

} // namespace
} // namespace vf
