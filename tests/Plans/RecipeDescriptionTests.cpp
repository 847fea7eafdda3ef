/*
 * Checks the English texts made from a recipe. PlanRecipe::title() words the action together with
 * its filter, PlanRecipe::describe() words a filter alone, and PlanRecipe::readable() turns the
 * tokens of a template into words. Small builders make the recipes and filters for the tables, and
 * whole texts are compared, punctuation and quotation marks included. The tests run in a fixture
 * based on EnglishLocaleTest because the sizes and dates they expect are in English form.
 */
#include "Plans/PlanRecipe.h"

#include <QLocale>
#include <QTimeZone>

#include "TestSupport/EnglishLocale.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using Kind = SearchFilter::Kind;
using DateSource = PlanRecipe::DateSource;
using GroupKey = PlanRecipe::GroupKey;
using T = PlanRecipe::NameTransform;

// Noon UTC reads as the same day in every zone of the usual range.
const QDateTime kMidJune(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc());

class RecipeDescriptions : public test::EnglishLocaleTest {};

PlanRecipe rename(const char* templateText, std::vector<T> transforms, DateSource source = DateSource::best)
{
    // The empty braces are a default filter, so titles of these recipes have no "only" part at the
    // end.
    return {PlanRecipe::Rename {QString::fromUtf8(templateText), std::move(transforms)}, {}, source};
}

// Without a parent folder in inside, the title leaves out its "inside" part.
PlanRecipe group(GroupKey key, DateSource source, std::optional<QString> inside = std::nullopt)
{
    return {PlanRecipe::Group {key, std::move(inside)}, {}, source};
}

SearchFilter filterOf(std::set<Kind> kinds, QStringList names = {})
{
    SearchFilter filter;
    // A std::set forgets the order in which a case lists its kinds, so {movie, pdf, image} cannot
    // be expected back in that order.
    filter.kinds = std::move(kinds);
    filter.nameContains = std::move(names);
    return filter;
}

TEST_F(RecipeDescriptions, TitlesOfRecipes)
{
    SearchFilter big;
    big.minSize = 10'000'000;
    // A content query and keywords leave no trace in a title: the recipe with this filter reads
    // just "Move into “Old”".
    SearchFilter aboutTaxes;
    aboutTaxes.contentQuery = QStringLiteral("taxes");
    aboutTaxes.keywords = {QStringLiteral("quarterly")};
    // The date source is named only where it matters and is not best: grouping by year with taken
    // adds "(date taken)", while grouping by kind with taken does not mention it. Titles recognise
    // tokens in another case too, as {Date} and {N} show. Transforms follow the action after a
    // comma.
    struct Case {
        PlanRecipe recipe;
        const char* title;
    };
    // The tokens decide the wording. Date tokens alone read as "Rename by", {name} beside them as
    // "Add the date" before or after each name according to position, and fixed text with {n} as a
    // sample of the numbering. The {camera} and {parent} rows fall back on "Rename to" with the
    // readable template.
    const Case cases[] = {
        {{PlanRecipe::Trash {}}, "Move to the Trash"},
        {rename("{name}", {T::lowercase, T::spacesToDashes}), "Rename: lowercase, spaces → dashes"},
        {rename("{name}", {}), "Rename: "},
        {rename("{date} {time}", {}, DateSource::taken), "Rename by date and time taken"},
        {rename("{datetime}", {}, DateSource::created), "Rename by date and time created"},
        {rename("{Date}", {}, DateSource::modified), "Rename by date modified"},
        {rename("{name} {date}", {}, DateSource::modified), "Add the date modified after each name"},
        {rename("{year}-{month} {name}", {}), "Add the date before each name"},
        {rename("{date} {name}", {T::titlecase}, DateSource::taken), "Add the date taken before each name, title case"},
        {rename("{date}", {T::uppercase}), "Rename by date, uppercase"},
        {rename("Trip {n}", {}), "Number them “Trip 01”, “Trip 02”, …"},
        {rename("Trip {N}", {T::removeSpaces}), "Number them “Trip 01”, “Trip 02”, …, remove spaces"},
        {rename("{camera} {n}", {}), "Rename to “camera number”"},
        {rename("{parent}-{kind}", {}), "Rename to “folder name-kind”"},
        {group(GroupKey::year, DateSource::best, QStringLiteral("Photos")), "Group into folders by year inside “Photos”"},
        {group(GroupKey::year, DateSource::taken), "Group into folders by year (date taken)"},
        {group(GroupKey::month, DateSource::created, QStringLiteral("Sorted")),
         "Group into folders by month (date created) inside “Sorted”"},
        {group(GroupKey::day, DateSource::best), "Group into folders by day"},
        {group(GroupKey::kind, DateSource::taken), "Group into folders by kind"},
        {group(GroupKey::extension, DateSource::taken, QStringLiteral("Sorted")),
         "Group into folders by extension inside “Sorted”"},
        {group(GroupKey::camera, DateSource::modified), "Group into folders by camera"},
        {{PlanRecipe::Move {QStringLiteral("Archive")}, filterOf({Kind::image}, {QStringLiteral("Screenshot")})},
         "Move into “Archive” — only images named “Screenshot”"},
        {{PlanRecipe::Trash {}, big}, "Move to the Trash — only items, over 10 MB"},
        {{PlanRecipe::Move {QStringLiteral("Old")}, aboutTaxes}, "Move into “Old”"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.recipe.title().toStdString(), c.title);
}

TEST_F(RecipeDescriptions, WhichItemsAFilterPicks)
{
    // Sizes are written in decimal units: 10'000'000 bytes read as 10 MB and 1'500'000 as 1.5 MB.
    SearchFilter sized;
    sized.minSize = 10'000'000;
    SearchFilter small;
    small.maxSize = 1'500'000;
    // Extensions come out in alphabetical order although jpg is given first. They stand without
    // the word "items", and after the kind if there is one.
    SearchFilter extensions;
    extensions.extensions = {QStringLiteral("jpg"), QStringLiteral("heic")};
    SearchFilter imagesByExtension = extensions;
    imagesByExtension.kinds = {Kind::image};
    // Fixes the order of the parts: kind, name, date, lower size limit, upper size limit.
    SearchFilter everything = filterOf({Kind::image}, {QStringLiteral("IMG")});
    everything.modifiedBefore = kMidJune;
    everything.minSize = 1'000'000;
    everything.maxSize = 20'000'000;
    SearchFilter dated;
    dated.modifiedBefore = kMidJune;
    // A filter with nothing but a content query or keywords has no description, the same as an
    // empty filter.
    SearchFilter content;
    content.contentQuery = QStringLiteral("taxes");
    SearchFilter keywords;
    keywords.keywords = {QStringLiteral("acme")};
    struct Case {
        SearchFilter filter;
        const char* description;   // nullptr for none
    };
    const Case cases[] = {
        {sized, "items, over 10 MB"},
        {small, "items, under 1.5 MB"},
        {dated, "items, modified before Jun 15, 2024"},
        {filterOf({}, {QStringLiteral("IMG"), QStringLiteral("2024")}), "items named “IMG” + “2024”"},
        {filterOf({Kind::movie, Kind::image}), "images and movies"},
        {filterOf({Kind::movie, Kind::pdf, Kind::image}), "PDFs, images, and movies"},
        {filterOf({Kind::diskImage}), "disk images"},
        {extensions, ".heic, .jpg"},
        {imagesByExtension, "images .heic, .jpg"},
        {everything, "images named “IMG”, modified before Jun 15, 2024, over 1 MB, under 20 MB"},
        {content, nullptr},
        {keywords, nullptr},
        {SearchFilter {}, nullptr},
    };
    for (const Case& c : cases) {
        const auto text = PlanRecipe::describe(c.filter);
        // The text streamed after EXPECT_FALSE is read only if the check fails, and then the
        // optional holds a value. In the other branch "(none)" stands in for a missing
        // description, so the failure is reported without reading an empty optional.
        if (!c.description)
            EXPECT_FALSE(text) << text->toStdString();
        else
            EXPECT_EQ(text.value_or(QStringLiteral("(none)")).toStdString(), c.description);
    }
}

TEST_F(RecipeDescriptions, TemplatesReadAsWords)
{
    // The text between tokens is kept, so {datetime}_{monthname}_{day} keeps its underscores. An
    // unknown token, an unclosed brace and {Name} with its capital stay as written; unlike a
    // title, this conversion is case sensitive.
    const std::pair<const char*, const char*> cases[] = {
        {"{year}-{month} {name}", "year-month name"},
        {"{date} {time}", "date time"},
        {"{datetime}_{monthname}_{day}", "date time_month name_day"},
        {"{parent} {n} {camera} {kind}", "folder name number camera kind"},
        {"{Name} {unknown} {n", "{Name} {unknown} {n"},
    };
    for (const auto& [templateText, words] : cases)
        EXPECT_EQ(PlanRecipe::readable(QString::fromUtf8(templateText)).toStdString(), words) << templateText;
}

} // namespace
} // namespace vf
