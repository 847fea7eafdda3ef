/*
 * Builds small trees of PreviewItem in memory, runs PreviewListing over them and compares the
 * visible result as one line of text. The order, the folder rule and the query are set on the
 * listing first and take effect with the next rebuild(). Its second argument says whether the
 * levels are to be sorted again or the cached order may be kept. The final test leaves the listing
 * aside and checks when an item accepts a fetched entry.
 */
#include "Previewing/PreviewListing.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

// The paths are just names under "/listing/"; the test creates nothing on disk. A size left out
// stays unknown, which differs from zero and is what the folders here use.
std::shared_ptr<PreviewItem> item(const std::string& name, std::optional<std::int64_t> size = std::nullopt,
                                  bool folder = false, const std::shared_ptr<PreviewItem>& parent = nullptr)
{
    const URL url = URL::fileURL("/listing/" + name, folder);
    FileEntry entry(url, name, folder, false, false, false, false, size, std::nullopt, std::nullopt, std::nullopt,
                    QStringLiteral("Document"), std::nullopt, std::nullopt);
    return std::make_shared<PreviewItem>(std::move(entry), parent);
}

// The visible tree as text: "name" per item, "name[child child]" for a listed folder.
std::string shown(const PreviewListing& listing, const PreviewItem* parent = nullptr)
{
    std::string parts;
    for (const std::shared_ptr<PreviewItem>& child : listing.children(parent)) {
        if (!parts.empty())
            parts += ' ';
        parts += child->name().toStdString();
        // Whether brackets appear depends on the item, what stands in them on the listing. A
        // folder never listed prints as "docs", one whose children the listing does not yet show
        // as "dir[]".
        if (child->children)
            parts += '[' + shown(listing, child.get()) + ']';
    }
    return parts;
}

// One listing setup and the text shown() must give for it; `what` names the case in a failure.
struct Case {
    const char* what;
    PreviewListing::Order order;
    bool foldersFirst;
    QString query;
    std::string expected;
};

// A folder with sizes, an expanded src, odd-case and accented names, in no particular order.
PreviewItem::List tree()
{
    PreviewItem::List roots {item("file10", 10), item("Quarterly report.pdf", 30), item("docs", std::nullopt, true),
                             item("file9", 20), item("Café", 10), item("src", std::nullopt, true),
                             item("alpha", 30), item("Alpha", 30)};
    // The index must match the place of src in the list above, since its children need the shared
    // pointer to their parent.
    const std::shared_ptr<PreviewItem>& src = roots[5];
    src->children = PreviewItem::List {item("util.c", 5, false, src), item("main.c", 5, false, src)};
    return roots;
}

TEST(PreviewListing, OrdersAndFiltersEveryLevel)
{
    using Key = PreviewListing::Key;
    // Traced for size descending: docs and src lead as folders, then the 30s by name (alpha,
    // Alpha, Quarterly report.pdf), file9 with 20, and the 10s by name (Café, file10). The names
    // alpha and Alpha compare equal, so they keep their input order in both directions. Both files
    // in src have size 5, so under the size key their names decide.
    const Case cases[] = {
        {"digit runs by value, case ignored, equal names in input order", {Key::name, true}, true, {},
         "docs src[main.c util.c] alpha Alpha Café file9 file10 Quarterly report.pdf"},
        {"descending by name reverses the folders and the files", {Key::name, false}, true, {},
         "src[util.c main.c] docs Quarterly report.pdf file10 file9 Café alpha Alpha"},
        {"size descending: folders first, equal sizes by name", {Key::size, false}, true, {},
         "docs src[main.c util.c] alpha Alpha Quarterly report.pdf file9 Café file10"},
        {"size ascending: equal sizes still by name", {Key::size, true}, true, {},
         "docs src[main.c util.c] Café file10 file9 alpha Alpha Quarterly report.pdf"},
        {"without folders first, no size counts as the smallest", {Key::size, false}, false, {},
         "alpha Alpha Quarterly report.pdf file9 Café file10 docs src[main.c util.c]"},
        {"upper case query", {Key::name, true}, true, "REPORT", "Quarterly report.pdf"},
        {"no accent in the query", {Key::name, true}, true, "cafe", "Café"},
        {"a match below keeps its folder", {Key::name, true}, true, "main", "src[main.c]"},
        {"spaces only keep everything", {Key::name, true}, true, "   ",
         "docs src[main.c util.c] alpha Alpha Café file9 file10 Quarterly report.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree and a new listing for each case, so no cached order carries over from the one
        // before.
        const PreviewItem::List roots = tree();
        PreviewListing listing;
        listing.order = c.order;
        listing.foldersFirst = c.foldersFirst;
        listing.query = c.query;
        listing.rebuild(roots, true);
        EXPECT_EQ(shown(listing), c.expected);
    }
}

// An item whose kind text is chosen by the test. All sizes are 1, so a wrong order cannot be
// explained by size.
std::shared_ptr<PreviewItem> ofKind(const std::string& name, const char* kind)
{
    FileEntry entry(URL::fileURL("/listing/" + name, false), name, false, false, false, false, false, 1,
                    std::nullopt, std::nullopt, std::nullopt, QString::fromUtf8(kind), std::nullopt, std::nullopt);
    return std::make_shared<PreviewItem>(std::move(entry), nullptr);
}

// A level that is in order but for one late pair must still be sorted; kinds repeat, so each
// distinct kind's key is shared by several items.
TEST(PreviewListing, SortsALevelOutOfOrderOnlyAtItsEndAndOrdersKindsByTheirText)
{
    using Key = PreviewListing::Key;
    // With kinds ascending, Archive (e) comes before Image (c, d) and Text (a, b), which gives "e
    // c d a b". Descending reverses the kinds but not the names within a kind, which gives "a b c
    // d e".
    const Case cases[] = {
        {"the last pair swapped", {Key::name, true}, false, {}, "a b c d e"},
        {"kinds ascending, equal kinds by name", {Key::kind, true}, false, {}, "e c d a b"},
        {"kinds descending, equal kinds still by name", {Key::kind, false}, false, {}, "a b c d e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name case gets a, b, c, e, d: every neighbouring pair but the last is in order, so a
        // check for "already sorted" that stopped early would leave e before d.
        const bool byName = c.order.key == Key::name;
        const PreviewItem::List roots = byName
            ? PreviewItem::List {ofKind("a", "Text"), ofKind("b", "Text"), ofKind("c", "Text"),
                                 ofKind("e", "Text"), ofKind("d", "Text")}
            : PreviewItem::List {ofKind("a", "Text"), ofKind("b", "Text"), ofKind("c", "Image"),
                                 ofKind("d", "Image"), ofKind("e", "Archive")};
        PreviewListing listing;
        listing.order = c.order;
        listing.foldersFirst = c.foldersFirst;
        listing.rebuild(roots, true);
        EXPECT_EQ(shown(listing), c.expected);
    }
}

TEST(PreviewListing, NotebookSectionsComeFirstInTheirOwnOrderUnderTheNameKeyOnly)
{
    PreviewItem::List roots {item("b.one", 1), item("Zed.one", 3), item("a.one", 2), item("Archive", 9)};
    // Zed.one is placed before b.one, against the order of their names; a.one and Archive get no
    // position.
    roots[1]->notebookPosition = 0;
    roots[0]->notebookPosition = 1;
    const struct {
        PreviewListing::Order order;
        std::string expected;
    } cases[] = {
        {{PreviewListing::Key::name, true}, "Zed.one b.one a.one Archive"},
        {{PreviewListing::Key::name, false}, "b.one Zed.one Archive a.one"},
        {{PreviewListing::Key::size, true}, "b.one a.one Zed.one Archive"},
    };
    for (const auto& c : cases) {
        PreviewListing listing;
        listing.order = c.order;
        listing.rebuild(roots, true);
        EXPECT_EQ(shown(listing), c.expected);
    }
}

TEST(PreviewListing, TheCachedOrderFollowsTheOrderButNotTheTree)
{
    const PreviewItem::List roots {item("b", 1), item("a", 2), item("dir", std::nullopt, true)};
    PreviewListing listing;
    // Before the first rebuild the listing is empty, and asking for the children of an item it has
    // not seen gives an empty list.
    EXPECT_TRUE(listing.roots().empty());
    EXPECT_TRUE(listing.children(roots[0].get()).empty());

    listing.rebuild(roots, true);
    listing.order.ascending = false;
    // Passing false does not hold on to an outdated order: the direction has changed since the
    // last rebuild, so the level is sorted again.
    listing.rebuild(roots, false);
    EXPECT_EQ(shown(listing), "dir b a");

    // New children wait for a reordering rebuild.
    roots[2]->children = PreviewItem::List {item("inner", 1, false, roots[2])};
    listing.rebuild(roots, false);
    // The brackets show that the folder now has children; they are empty because the order is
    // unchanged and the cached levels were kept.
    EXPECT_EQ(shown(listing), "dir[] b a");
    listing.rebuild(roots, true);
    EXPECT_EQ(shown(listing), "dir[inner] b a");
}

TEST(PreviewItem, AFetchedEntryReplacesOnlyAFileOfTheSamePathBytes)
{
    // The name ends in the two UTF-8 bytes of é. The entry tried first below has the single byte
    // E9 instead, so the two paths differ in bytes.
    const std::shared_ptr<PreviewItem> shownItem = item("caf\xC3\xA9", 1);
    // The sizes tell the entries apart: 1 means the item kept its own, 7 that it took the fetched
    // one.
    const auto fetched = [](const std::string& name, std::int64_t size) {
        return FileEntry(URL::fileURL("/listing/" + name), name, false, false, false, false, false, size,
                         std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Document"), std::nullopt,
                         std::nullopt);
    };
    // Shown alike, but other bytes: another item.
    shownItem->fetched(fetched("caf\xE9", 7));
    EXPECT_EQ(shownItem->size(), 1);
    shownItem->fetched(fetched("caf\xC3\xA9", 7));
    EXPECT_EQ(shownItem->size(), 7);
    EXPECT_FALSE(shownItem->archiveChildren(shownItem).has_value());
}

} // namespace
} // namespace vf
