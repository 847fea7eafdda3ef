/*
 * Checks how a typed search text turns into a file metadata query and how that query is then shown
 * and applied. parse() sorts the text into tags, words, extensions and conditions, or gives
 * nothing when the text holds no term that calls for such a query; English phrases are first
 * rewritten by naturalForm(). From the parsed query, predicate() builds the filter and summary()
 * the line for people to read. The filter is then run through evaluate(), which asks a callback
 * for a file's attribute values, so no real files are needed. The tests share no state.
 */
#include "Index/SpotlightQuery.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Condition = SpotlightQuery::Condition;
using Comparison = Condition::Comparison;

TEST(SpotlightQuery, TextsThatOnlyTheIndexAnswersGiveNoQuery)
{
    // Kind, size and extension filters do not make a metadata query on their own, though they join
    // one that another term has started. The rest fail for other reasons: "tag:" has no value,
    // centimetres are not a unit for width, and "by year" does not name an artist.
    for (const char* text : {"", "report 2024", "kind:pdf", "size:>10mb", "ext:pdf", "tag:", "width:>10cm",
                             "songs by year", "modified:today report"})
        EXPECT_FALSE(SpotlightQuery::parse(QString::fromUtf8(text))) << text;
}

TEST(SpotlightQuery, TermsFillTagsWordsExtensionsAndConditions)
{
    const auto red = SpotlightQuery::parse(QStringLiteral("tag:Red report"));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->tags, QStringList {"Red"});
    EXPECT_EQ(red->words, QStringList {"report"});
    // The filter's name is read without regard to case, while the tag keeps its spelling.
    EXPECT_EQ(SpotlightQuery::parse(QStringLiteral("TAG:Red"))->tags, QStringList {"Red"});
    // Quotes around the whole term keep the space inside the tag's name; without them "Work" would
    // be a separate word.
    EXPECT_EQ(SpotlightQuery::parse(QStringLiteral("\"tag:Red Work\""))->tags, QStringList {"Red Work"});

    // Commas, bars and semicolons all separate extensions. The leading dot and the empty piece
    // between "|" and ";" are dropped, and capitals stay as typed. The tag is there because
    // extensions alone give no query.
    const auto extensions = SpotlightQuery::parse(QStringLiteral("tag:x ext:.PDF,docx|;txt"));
    EXPECT_EQ(extensions->extensions, (QStringList {"PDF", "docx", "txt"}));

    const auto artist = SpotlightQuery::parse(QStringLiteral("artist:choir"));
    ASSERT_TRUE(artist);
    // An artist implies audio, so one term makes two conditions, the kind first. Without the kind,
    // other files with a matching author, such as documents, would be found too.
    ASSERT_EQ(artist->conditions.size(), 2u);
    EXPECT_EQ(artist->conditions[0], (Condition {{"kMDItemContentTypeTree"}, Condition::AnyEquals {"public.audio"},
                                                 "audio", true}));
    EXPECT_EQ(artist->conditions[1], (Condition {{"kMDItemAuthors", "kMDItemComposer"}, Condition::Contains {"choir"},
                                                 QString::fromUtf8("artist “choir”")}));
    const auto video = SpotlightQuery::parse(QStringLiteral("kind:video artist:choir"));
    // A kind that was typed replaces the implied audio: there are still two conditions, not three.
    ASSERT_EQ(video->conditions.size(), 2u);
    // The test is one of several alternative types, so the expected value is wrapped in the same
    // type before they are compared.
    EXPECT_EQ(video->conditions[0].test, Condition::Test(Condition::AnyEquals {"public.movie"}));
    EXPECT_EQ(video->conditions[0].label, "videos");

    // Size bounds narrow a metadata search: whole value as label, never making one on their own.
    const auto sized = SpotlightQuery::parse(QStringLiteral("tag:Red size:>10mb"));
    ASSERT_EQ(sized->conditions.size(), 1u);
    // The narrowing mark sets this condition apart from those that can make a query by themselves.
    EXPECT_TRUE(sized->conditions[0].isNarrowing);
    EXPECT_EQ(sized->conditions[0].attributes, QStringList {"kMDItemFSSize"});
    EXPECT_EQ(sized->conditions[0].label, "size:>10mb");
}

TEST(SpotlightQuery, ComparisonsAndTheirLabels)
{
    struct Case {
        const char* text;
        QString attribute;
        Comparison comparison;
        double value;
        const char* label;
    };
    // A comma before three digits groups thousands, so "1,920" is 1920; otherwise it is a decimal
    // comma, so "1,5" is 1.5. The label shows whole pixels, while the comparison keeps the
    // fraction. Durations are held in seconds: 90 min is 5400, 1,5m is 90, and a bare 10 is 10
    // seconds. "length:" means the same as "duration:", a missing sign means equality, and quotes
    // allow a space within the value.
    const Case cases[] {
        {"width:>1,920px", "kMDItemPixelWidth", Comparison::greater, 1920, "over 1920 px wide"},
        {"width:>1,5", "kMDItemPixelWidth", Comparison::greater, 1.5, "over 1 px wide"},
        {"width:>=1920px", "kMDItemPixelWidth", Comparison::greaterOrEqual, 1920, "at least 1920 px wide"},
        {"height:<=200", "kMDItemPixelHeight", Comparison::lessOrEqual, 200, "at most 200 px high"},
        {"pages:>10", "kMDItemNumberOfPages", Comparison::greater, 10, "over 10 pages"},
        {"pages:10", "kMDItemNumberOfPages", Comparison::equal, 10, "exactly 10 pages"},
        {"pages:<3", "kMDItemNumberOfPages", Comparison::less, 3, "under 3 pages"},
        {"pages:1", "kMDItemNumberOfPages", Comparison::equal, 1, "exactly 1 page"},
        {"pages:>=2", "kMDItemNumberOfPages", Comparison::greaterOrEqual, 2, "at least 2 pages"},
        {"duration:>=90min", "kMDItemDurationSeconds", Comparison::greaterOrEqual, 5400, "at least 1 hr, 30 min"},
        {"duration:=10", "kMDItemDurationSeconds", Comparison::equal, 10, "exactly 10 sec"},
        {"length:<2h", "kMDItemDurationSeconds", Comparison::less, 7200, "shorter than 2 hr"},
        {"duration:\">3 min\"", "kMDItemDurationSeconds", Comparison::greater, 180, "longer than 3 min"},
        {"duration:<=1,5m", "kMDItemDurationSeconds", Comparison::lessOrEqual, 90, "at most 1 min, 30 sec"},
        {"duration:<10s", "kMDItemDurationSeconds", Comparison::less, 10, "shorter than 10 sec"},
    };
    for (const Case& c : cases) {
        const auto query = SpotlightQuery::parse(QString::fromUtf8(c.text));
        // A failed assertion ends the whole test, not just this row, because the lines after it
        // dereference the query and index its first condition.
        ASSERT_TRUE(query) << c.text;
        ASSERT_EQ(query->conditions.size(), 1u) << c.text;
        const Condition& condition = query->conditions[0];
        EXPECT_EQ(condition.attributes, QStringList {c.attribute}) << c.text;
        EXPECT_EQ(condition.test, Condition::Test(Condition::Compare {c.comparison, c.value})) << c.text;
        EXPECT_EQ(condition.label, QString::fromUtf8(c.label)) << c.text;
    }
    // These are the operators as predicates spell them, where equality is "==". The single "="
    // that a typed filter accepts is not one of them.
    EXPECT_EQ(Condition::comparisonFromRawValue(">="), Comparison::greaterOrEqual);
    EXPECT_EQ(Condition::comparisonFromRawValue("=="), Comparison::equal);
    EXPECT_FALSE(Condition::comparisonFromRawValue("="));
}

TEST(SpotlightQuery, KindWords)
{
    const auto folder = SpotlightQuery::parse(QStringLiteral("tag:x is:folder"));
    // A folder is matched by its exact content type, whereas audio and video are looked up in the
    // type tree, which also covers their more specific types.
    EXPECT_EQ(folder->conditions[0],
              (Condition {{"kMDItemContentType"}, Condition::Equals {"public.folder"}, "folder", true}));
    EXPECT_EQ(SpotlightQuery::parse(QStringLiteral("tag:x kind:folder"))->conditions, folder->conditions);

    const auto book = SpotlightQuery::parse(QStringLiteral("tag:x kind:book"));
    // Books are recognised by file name endings rather than by content type. get_if() gives null
    // if the condition holds another kind of test, hence the assertion before the pointer is used.
    const auto* suffixes = std::get_if<Condition::Suffixes>(&book->conditions[0].test);
    ASSERT_TRUE(suffixes);
    EXPECT_TRUE(suffixes->values.contains("epub"));
    EXPECT_TRUE(std::is_sorted(suffixes->values.begin(), suffixes->values.end()));
    EXPECT_EQ(book->conditions[0].attributes, QStringList {"kMDItemFSName"});
    EXPECT_TRUE(book->conditions[0].isKind);
}

TEST(SpotlightQuery, DownloadOriginBesideOtherText)
{
    // A download source combines with plain words, tags and sizes, but not with an exclusion, a
    // regular expression or a folder. The flag records that the text had such a part.
    const std::pair<const char*, bool> cases[] {
        {"source:forum -copy", true},
        {"source:forum report", false},
        {"source:forum regex:^a", true},
        {"from:forum in:Documents", true},
        {"source:forum tag:Red size:>1mb", false},
    };
    for (const auto& [text, unsupported] : cases) {
        const auto query = SpotlightQuery::parse(QString::fromUtf8(text));
        ASSERT_TRUE(query) << text;
        EXPECT_EQ(query->unsupportedSourceFilters, unsupported) << text;
    }
    // A quote that is not closed leaves the source name unfinished, so it is not accepted.
    EXPECT_FALSE(SpotlightQuery::acceptsSourceNames(QStringLiteral("source:\"forum")));
    // A part that cannot be honoured makes the whole filter match nothing. Leaving out just that
    // part would list files the text meant to exclude.
    EXPECT_EQ(SpotlightQuery::parse(QStringLiteral("source:forum -copy"))->predicate().format(), "FALSEPREDICATE");
}

TEST(SpotlightQuery, EnglishPhrasesRewriteToFilterSyntax)
{
    // The right side is text that parse() can read again, so names are quoted, and quotes already
    // typed are not doubled. "my" is dropped before the camera's name. A place or a date after
    // "taken on" must not be taken for a camera, and a null result means the text stays as it was.
    const std::pair<const char*, const char*> cases[] {
        {"documents with more than 10 pages", "kind:pdf pages:>10"},
        {"videos under 2 h", "kind:video duration:<2h"},
        {"music longer than 3 min", "kind:audio duration:>3min"},
        {"  songs by choir ", "kind:audio artist:\"choir\""},
        {"photos taken with my iPhone 15", "kind:image camera:\"iPhone 15\""},
        {"files downloaded from \"github.com\"", "source:\"github.com\""},
        {"photos taken on the desktop", nullptr},
        {"pictures taken on March 3", nullptr},
        {"songs by year", nullptr},
        {"report", nullptr},
    };
    for (const auto& [text, form] : cases) {
        const std::optional<QString> made = SpotlightQuery::naturalForm(QString::fromUtf8(text));
        if (form)
            EXPECT_EQ(made, QString::fromUtf8(form)) << text;
        else
            EXPECT_FALSE(made) << text;
    }
    // parse() does the rewriting itself, so the plain phrase gives the same two conditions as an
    // artist filter.
    const auto songs = SpotlightQuery::parse(QStringLiteral("songs by choir"));
    ASSERT_TRUE(songs);
    EXPECT_EQ(songs->conditions[0].label, "audio");
    EXPECT_EQ(songs->conditions[1].label, QString::fromUtf8("artist “choir”"));
}

TEST(SpotlightQuery, TagTermsReadBackAsTheSameTag)
{
    // The tags contain what the syntax treats specially: quotes, a backslash, a colon and a space.
    // term() must escape them so that parse() gives back one identical tag, with nothing spilling
    // over into the words.
    for (const QString& tag : {QStringLiteral("Red"), QStringLiteral("say \"hi\" \\ bye"), QStringLiteral("a:b c")}) {
        const auto query = SpotlightQuery::parse(SpotlightQuery::term(tag));
        ASSERT_TRUE(query);
        EXPECT_EQ(query->tags, QStringList {tag});
        EXPECT_TRUE(query->words.isEmpty());
    }
}

TEST(SpotlightQuery, PredicateText)
{
    // Parts are joined by AND with tags before words and words before conditions, whatever the
    // typed order: "author:Ada report" puts the name test first. Alternatives are joined by OR,
    // and they get parentheses only beside an AND, so the lone camera filter has none. ANY marks
    // attributes that hold a list, such as tags and authors. [c] ignores case and [cd] ignores
    // diacritics as well. A quote within a value is escaped so that it does not end the string.
    const std::pair<const char*, const char*> cases[] {
        {"tag:Red", "ANY kMDItemUserTags ==[c] \"Red\""},
        {"tag:Red ext:pdf", "ANY kMDItemUserTags ==[c] \"Red\" AND kMDItemFSName ENDSWITH[c] \".pdf\""},
        {"tag:Red ext:pdf,txt",
         "ANY kMDItemUserTags ==[c] \"Red\" AND (kMDItemFSName ENDSWITH[c] \".pdf\" OR kMDItemFSName ENDSWITH[c] "
         "\".txt\")"},
        {"camera:Pixel", "kMDItemAcquisitionModel CONTAINS[cd] \"Pixel\" OR kMDItemAcquisitionMake CONTAINS[cd] "
                         "\"Pixel\""},
        {"author:Ada report", "kMDItemFSName CONTAINS[cd] \"report\" AND ANY kMDItemAuthors CONTAINS[cd] \"Ada\""},
        {"width:>=1920px", "kMDItemPixelWidth >= 1920"},
        {"tag:\"a\\\"b\" size:>=1000", "ANY kMDItemUserTags ==[c] \"a\\\"b\" AND kMDItemFSSize >= 1000"},
    };
    for (const auto& [text, format] : cases) {
        const auto query = SpotlightQuery::parse(QString::fromUtf8(text));
        ASSERT_TRUE(query) << text;
        EXPECT_EQ(query->predicate().format(), QString::fromUtf8(format)) << text;
    }
    // A kind the index reads no extension from gives an empty suffix list: an OR of nothing that
    // matches nothing, so the whole AND does too.
    SpotlightQuery query;
    query.tags = {"Red"};
    query.conditions.push_back(Condition {{"kMDItemFSName"}, Condition::Suffixes {}, "zzz", true});
    EXPECT_EQ(query.predicate().format(), "ANY kMDItemUserTags ==[c] \"Red\" AND FALSEPREDICATE");
    // The callback answers "Red" for whatever attribute is asked, so the tag part holds and the
    // empty suffix list alone makes the result false.
    EXPECT_FALSE(query.predicate().evaluate([](const QString&) {
        return MetadataPredicate::Values {QStringLiteral("Red")};
    }));
    // With the condition removed, the tag decides, and "red" matches "Red" because tags are
    // compared without case.
    query.conditions.clear();
    EXPECT_TRUE(query.predicate().evaluate([](const QString&) {
        return MetadataPredicate::Values {QStringLiteral("red")};
    }));
}

TEST(SpotlightQuery, Summaries)
{
    // Parts are separated by a middle dot, and the first letter of the finished line is made a
    // capital, so "at least" becomes "At least" when it leads. Two names are joined by "and",
    // three take commas as well, extensions just commas. A repeated condition is shown once.
    const std::pair<const char*, const char*> cases[] {
        {"tag:Red artist:choir ext:mp3", "Tagged “Red” · audio · artist “choir” · .mp3"},
        {"tag:Red tag:Work", "Tagged “Red” and “Work”"},
        {"source:forum report 2024", "Downloaded from “forum” · named “report” and “2024”"},
        {"tag:a tag:b tag:c ext:pdf,docx", "Tagged “a”, “b”, and “c” · .pdf, .docx"},
        {"tag:x size:>1mb size:>1mb", "Tagged “x” · size:>1mb"},
        {"duration:>=90min", "At least 1 hr, 30 min"},
    };
    for (const auto& [text, summary] : cases) {
        const auto query = SpotlightQuery::parse(QString::fromUtf8(text));
        ASSERT_TRUE(query) << text;
        EXPECT_EQ(query->summary(), QString::fromUtf8(summary)) << text;
    }
    // A query with nothing in it has an empty summary rather than a bare heading.
    EXPECT_EQ(SpotlightQuery().summary(), QString());
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// How a file's attribute values meet a comparison: case and diacritics folded only when asked,
// numbers across integer and double, dates in order, unknown values matching nothing.
TEST(MetadataPredicate, Evaluation)
{
    using Op = MetadataPredicate::Operator;
    using Values = MetadataPredicate::Values;
    // A fixed UTC time keeps the date comparisons independent of the machine's time zone.
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    // After the operator and the value, a comparison's flags stand for ignoring case, ignoring
    // diacritics and accepting any of several values. The first row needs the last one, as its
    // match is the second value held. In the held values, nullopt is an attribute the file does
    // not have and an empty list one without values; neither matches. The text "3" does not equal
    // the number 3, though 1920 as an integer does exceed 1919.5.
    const struct {
        MetadataPredicate::Comparison comparison;
        std::optional<Values> held;
        bool matches;
    } cases[] = {
        {{"a", Op::equal, QStringLiteral("Red"), true, false, true}, Values {QStringLiteral("work"), QStringLiteral("RED")}, true},
        {{"a", Op::equal, QStringLiteral("Red")}, Values {QStringLiteral("RED")}, false},
        {{"a", Op::contains, QStringLiteral("cafe"), true, true}, Values {QString::fromUtf8("Le Café")}, true},
        {{"a", Op::contains, QStringLiteral("cafe"), true, false}, Values {QString::fromUtf8("Le Café")}, false},
        {{"a", Op::endsWith, QStringLiteral(".PDF"), true}, Values {QStringLiteral("x.pdf")}, true},
        {{"a", Op::greater, 1919.5}, Values {std::int64_t(1920)}, true},
        {{"a", Op::greaterOrEqual, std::int64_t(1920)}, Values {std::int64_t(1919)}, false},
        {{"a", Op::less, 10.0}, Values {4.98}, true},
        {{"a", Op::less, noon}, Values {noon.addSecs(-1)}, true},
        {{"a", Op::greaterOrEqual, noon}, Values {noon.addSecs(-1)}, false},
        {{"a", Op::equal, std::int64_t(3)}, Values {QStringLiteral("3")}, false},
        {{"a", Op::contains, QStringLiteral("x")}, std::nullopt, false},
        {{"a", Op::contains, QStringLiteral("x")}, Values {}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const MetadataPredicate predicate = MetadataPredicate::compare(cases[i].comparison);
        const std::optional<Values> held = cases[i].held;
        // The rows have no names, so a failure prints the row's index and the predicate's text.
        EXPECT_EQ(predicate.evaluate([&](const QString&) { return held; }), cases[i].matches)
            << i << ": " << predicate.format().toStdString();
    }
    // Attributes are read only as far as the answer needs: a failed first part ends an AND.
    QStringList read;
    // The callback below answers "x" for both attributes, so the first comparison, with "no",
    // fails and the second would succeed if it were asked.
    const MetadataPredicate both = MetadataPredicate::conjunction(
        {MetadataPredicate::compare({"first", Op::equal, QStringLiteral("no")}),
         MetadataPredicate::compare({"second", Op::equal, QStringLiteral("x")})});
    EXPECT_FALSE(both.evaluate([&](const QString& attribute) {
        read << attribute;
        return std::optional(Values {QStringLiteral("x")});
    }));
    // The list of reads is what proves the early stop: the result would be false either way.
    EXPECT_EQ(read, QStringList {"first"});
    // attributes() names what the predicate could ask for, so it includes the second attribute
    // although the evaluation never reached it.
    EXPECT_EQ(both.attributes(), (QStringList {"first", "second"}));
}

} // namespace
} // namespace vf
