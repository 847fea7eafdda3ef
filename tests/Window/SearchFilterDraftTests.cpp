/*
 * Checks the round trip between a search query and the fields of a filter form. Building a draft
 * reads the fields out of the query, an edit assigns to those fields, and asking the draft for its
 * query gives the new text or nothing when the result would not be valid. Text that the edit does
 * not concern has to come back as it was typed, unless the query was an English phrase, which is
 * first turned into the query language.
 */
#include "Window/SearchFilterDraft.h"

#include "TestSupport/QStringPrinting.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <optional>

namespace vf {
namespace {

// What a query holds for each field, whichever of its keys it is written with.
TEST(SearchFilterDraftTest, ReadsEachFieldFromItsTerms)
{
    // Kind, extensions and origin are each written here with two different keys. For kind and
    // origin the last term counts, while extensions are collected: md and the quoted t x t become
    // one comma-separated list without the quotes.
    const SearchFilterDraft draft(
        QStringLiteral("report type:image kind:pdf ext:md extension:\"t x t\" size:>1mb date:today from:x.org source:example.com"));
    EXPECT_EQ(draft.kind, "pdf") << "the last kind term";
    EXPECT_EQ(draft.extensions, "md,t x t");
    EXPECT_EQ(draft.size, ">1mb");
    EXPECT_EQ(draft.modified, "today");
    EXPECT_EQ(draft.source, "example.com");
    EXPECT_EQ(draft.canonical, draft.original) << "the query language is its own canonical form";

    // Fields are filled from the canonical form, not from the typed words: "pdfs" arrives as an
    // extension, and "bigger than 5mb" as a range that starts at 5000000 and has no upper end.
    const SearchFilterDraft english(QStringLiteral("budget pdfs bigger than 5mb"));
    EXPECT_EQ(english.canonical, "\"budget\" ext:pdf size:5000000..");
    EXPECT_EQ(english.extensions, "pdf");
    EXPECT_EQ(english.size, "5000000..");
}

// The text an edit gives: only the changed fields' terms are replaced, at the end; an edit that
// is not valid gives none.
TEST(SearchFilterDraftTest, WritesBackOnlyWhatChanged)
{
    // Declared ahead of the table because one edit captures it by reference.
    const QString nineThousand(9000, u'1');
    // Each row is a query, an edit and the text expected afterwards. A replaced term moves to the
    // end and is quoted: in the row that sets the size to <1gb, size:>1mb vanishes from the middle
    // and size:"<1gb" follows ext:doc. The order of assignment does not matter, since a row that
    // sets the origin first still gets kind, extensions, origin.
    const struct {
        const char* name;
        QString query;
        // The edit writes straight into the fields, and whether the values are valid shows only
        // when the query is asked for.
        std::function<void(SearchFilterDraft&)> edit;
        // An empty optional means that the edit is refused, which differs from an empty text.
        std::optional<QString> expected;
    } cases[] = {
        {"no change", "kind:pdf  report  \"a b\"", [](SearchFilterDraft&) {}, "kind:pdf  report  \"a b\""},
        {"spaces around a value are no change", "size:>1mb x", [](SearchFilterDraft& d) { d.size = " >1mb\n"; },
         "size:>1mb x"},
        {"any kind removes every kind term", "kind:pdf report type:image is:folder",
         [](SearchFilterDraft& d) { d.kind = ""; }, "report"},
        {"a new size keeps the rest as typed", "\"exact name\" kind:pdf -draft size:>1mb ext:doc",
         [](SearchFilterDraft& d) { d.size = "<1gb"; }, "\"exact name\" kind:pdf -draft ext:doc size:\"<1gb\""},
        {"changed fields come in the table's order", "budget",
         [](SearchFilterDraft& d) { d.source = "example.com", d.kind = "image", d.extensions = "png,jpg"; },
         "budget kind:\"image\" ext:\"png,jpg\" source:\"example.com\""},
        // Written back in the query language: the words quoted, the rest as the grammar read it.
        {"an English query, then a new size", "budget pdfs bigger than 5mb", [](SearchFilterDraft& d) { d.size = "<1gb"; },
         "\"budget\" ext:pdf size:\"<1gb\""},
        {"an upper size alone", "x", [](SearchFilterDraft& d) { d.size = "..5mb"; }, "x size:\"..5mb\""},
        {"a size range", "x", [](SearchFilterDraft& d) { d.size = "1mb..2mb"; }, "x size:\"1mb..2mb\""},
        {"a size range upside down", "x", [](SearchFilterDraft& d) { d.size = "10mb..1mb"; }, std::nullopt},
        {"three sizes", "x", [](SearchFilterDraft& d) { d.size = "1mb..2mb..3mb"; }, std::nullopt},
        {"a size that is no size", "x", [](SearchFilterDraft& d) { d.size = "big-ish"; }, std::nullopt},
        {"a value of 9,000 bytes", "x", [&](SearchFilterDraft& d) { d.size = nineThousand; }, std::nullopt},
        {"a value holding NUL", "x", [](SearchFilterDraft& d) { d.extensions = QString("a") + QChar(u'\0'); },
         std::nullopt},
        {"a date range", "x", [](SearchFilterDraft& d) { d.modified = "2024-01-01..2024-02-01"; },
         "x modified:\"2024-01-01..2024-02-01\""},
        {"a date before 1970 alone", "x", [](SearchFilterDraft& d) { d.modified = "<1970-01-01"; }, std::nullopt},
        {"a date range upside down", "x", [](SearchFilterDraft& d) { d.modified = "2024-02-01..2024-01-01"; },
         std::nullopt},
        {"a date that is no date", "x", [](SearchFilterDraft& d) { d.modified = "someday"; }, std::nullopt},
        {"emptying the origin removes its term", "source:example.com report", [](SearchFilterDraft& d) { d.source = ""; },
         "report"},
        {"an origin beside a name pattern", "regex:^rep", [](SearchFilterDraft& d) { d.source = "example.com"; },
         std::nullopt},
        {"an origin beside an exclusion", "report -draft", [](SearchFilterDraft& d) { d.source = "example.com"; },
         std::nullopt},
        // An English phrase is read as the metadata search's syntax first.
        {"a phrase, then an extension", "documents with more than 10 pages",
         [](SearchFilterDraft& d) { d.extensions = "pdf"; }, "kind:pdf pages:>10 ext:\"pdf\""},
        {"an open quote in the query", "kind:pdf \"open", [](SearchFilterDraft& d) { d.size = "<1gb"; },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new draft for each row keeps one edit from leaking into the next.
        SearchFilterDraft draft(c.query);
        c.edit(draft);
        EXPECT_EQ(draft.query(), c.expected);
    }
}

} // namespace
} // namespace vf
