/*
 * Builds OneNote sections in memory, walks their page and compares the resulting content, or the
 * error case, with what is expected. Well-formed content goes in as a PageShape handed to walk;
 * shared, cyclic, missing or damaged references are wired object by object through HandMade.
 * There, objects are written from the inside out, because a node names its children by ID, and
 * newID reserves an ID where a reference has to come before its object. The manifest comes last,
 * and then Walked reads the section under the given Limits. Tests of a limit come in pairs, one
 * input that just fits and one that is a single step over.
 */
#include "OneNote/PageWalk.h"

#include "OneNote/OneStore.h"
#include "OneStoreChecks.h"
#include "PageWalkChecks.h"
#include "TestSupport/OneStoreWriter+Page.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace vf::test;
using Case = OneStoreError::Case;

// A section of one page whose objects a test wires by hand.
struct HandMade {
    // Members are initialised in the order they are declared, so section has to stay ahead of page
    // and writer, which both refer into it. A copied HandMade would still have its page bound to
    // the section of the original.
    HandMade() : page(section.pages.emplace_back(SectionPage::titled(0, "p"))), writer(page.content, section.files) {}
    // A page node over these blocks, under a manifest.
    void blocks(const std::vector<ExtendedGUID>& ids)
    {
        // Called after the blocks exist, since it needs their IDs; the page node is created here
        // and becomes the only page the manifest lists.
        writer.manifest({writer.node(PageJCID::page, {{PageProperty::elementChildren, ids}})});
    }
    std::optional<Case> failure(const Limits& limits = {})
    {
        // A new Walked for each call, so look-ups counted and texts decoded by an earlier walk do
        // not help or burden this one. An empty result means the walk ended without an error.
        return failureOf([&] { Walked(section).page(limits); });
    }
    SectionShape section;
    SectionPage& page;
    PageWriter writer;
};

OneNoteRun bold(const QString& text)
{
    OneNoteRun made = run(text);
    made.bold = true;
    return made;
}

OneNoteElement textElement(std::vector<OneNoteRun> runs, std::vector<OneNoteElement> children = {})
{
    // Puts all runs into a single text and leaves the list unset; a test that expects a bullet or
    // a number sets it on the result.
    OneNoteElement element;
    element.content.push_back(OneNoteText{std::move(runs)});
    element.children = std::move(children);
    return element;
}

TEST(PageWalk, MakesTitleOutlinesListsTablesAndPlacedItems)
{
    PageElement numbered = PageElement::text("one");
    // The format goes in as raw characters. The walk has to turn this one into lowerRoman, and the
    // bullet's below into its U+2022 alone, without the x before it.
    numbered.listFormat = QString::fromUtf16(u"\u0002\uFFFD\u0002.");
    numbered.children = {PageElement::text("under")};
    PageElement bullet{{PageText{{PageRun{"a"}, PageRun{"b", true}}}}, QString::fromUtf16(u"x\u2022")};
    // No content of its own and the last member set: that flag makes it a group, whose two
    // children are expected one level higher than they are written.
    PageElement group{{}, std::nullopt, {PageElement::text("g1"), PageElement::text("g2")}, true};
    // The rows are uneven on purpose: three cells with an empty one in the middle, then a single
    // cell. The empty cell must keep its column, and the short row must not be padded.
    const PageTable table{{{{PageElement::text("r1c1")}, {}, {PageElement::text("r1c3")}}, {{PageElement::text("r2")}}}};
    PageShape shape;
    shape.title = {PageElement::text("T")};
    shape.blocks = {PageOutline{{bullet, numbered, group}}, PageOutline{}, PageOutline{{PageElement{{table}}}},
                    PageFile{"notes.txt"}};
    const OneNotePageContent page = walk(shape);

    OneNotePageContent expected;
    expected.title = {textElement({run("T")})};
    OneNoteElement first = textElement({run("a"), bold("b")});
    first.list = OneNoteBullet{QString::fromUtf16(u"\u2022")};
    OneNoteElement second = textElement({run("one")}, {textElement({run("under")})});
    second.list = OneNoteNumbering::lowerRoman;
    // The group's elements stand at its place, beside their siblings.
    expected.outlines.push_back({first, second, textElement({run("g1")}), textElement({run("g2")})});
    // The outline without elements still takes its place, so the outlines after it keep their
    // order.
    expected.outlines.emplace_back();
    OneNoteElement tabled;
    tabled.content.push_back(OneNoteTable{{{{textElement({run("r1c1")})}, {}, {textElement({run("r1c3")})}},
                                           {{textElement({run("r2")})}}}});
    expected.outlines.push_back({tabled});
    // A file placed directly on the page has no outline around it; it comes out as an outline of
    // one element that holds just the file.
    OneNoteElement placed;
    placed.content.push_back(OneNoteFile{"notes.txt", std::nullopt});
    expected.outlines.push_back({placed});
    EXPECT_EQ(page, expected);
}

TEST(PageWalk, CountsEveryLookUpAgainstTheBudget)
{
    // Manifest, page node and outline are three look-ups; each listed element one more, also a
    // listed id the revision does not hold.
    struct Budget {
        int elements;
        bool missing;
        std::optional<Case> failure;
    };
    // The budget of small() is 50 look-ups. 3 + 47 elements fit exactly and 3 + 48 do not; with a
    // missing ID, 3 + 46 + 1 fit and 3 + 47 + 1 do not.
    const Budget budgets[] = {
        {47, false, std::nullopt},
        {48, false, Case::tooLarge},
        {46, true, std::nullopt},
        {47, true, Case::tooLarge},
    };
    for (const Budget& budget : budgets) {
        HandMade made;
        std::vector<ExtendedGUID> elements;
        for (int i = 0; i < budget.elements; ++i)
            elements.push_back(made.writer.element(PageElement{}));
        // newID only reserves an ID. No node is written under it, so the outline lists something
        // the look-up cannot find.
        if (budget.missing)
            elements.push_back(made.writer.newID());
        made.blocks({made.writer.node(PageJCID::outline, {{PageProperty::elementChildren, elements}})});
        EXPECT_EQ(made.failure(small()), budget.failure) << budget.elements << " " << budget.missing;
    }
}

TEST(PageWalk, DecodesARichTextReachedTwiceOnce)
{
    // Three look-ups for manifest, page and outline, two per element (itself and its text) and
    // twenty for the styles of the text, counted on its first decoding only.
    HandMade made;
    PageWriter& writer = made.writer;
    // Bold alternates, so each run differs in style from the one beside it and all twenty have to
    // come out separately.
    PageText text;
    for (int i = 0; i < 20; ++i)
        text.runs.push_back(PageRun{QString::number(i % 10), i % 2 == 0});
    const ExtendedGUID shared = writer.text(text);
    const ExtendedGUID first = writer.node(PageJCID::element, {{PageProperty::contentChildren, {shared}}});
    const ExtendedGUID second = writer.node(PageJCID::element, {{PageProperty::contentChildren, {shared}}});
    made.blocks({writer.node(PageJCID::outline, {{PageProperty::elementChildren, {first, second}}})});
    // 3 + 2 × 2 + 20 = 27 is the exact cost. Counting the styles again for the second element
    // would make it 47 and fail.
    Limits limits;
    limits.visitsPerPage = 27;
    const OneNotePageContent page = Walked(made.section).page(limits);
    ASSERT_EQ(page.outlines.size(), 1u);
    ASSERT_EQ(page.outlines.front().size(), 2u);
    EXPECT_EQ(page.outlines.front()[0], page.outlines.front()[1]);
    EXPECT_EQ(std::get<OneNoteText>(page.outlines.front()[0].content.at(0)).runs.size(), 20u);
    // This walk starts afresh and has to decode the text itself, so one look-up less is too few.
    limits.visitsPerPage = 26;
    EXPECT_EQ(made.failure(limits), Case::tooLarge);
}

// An outline holding elements nested `levels` deep, the innermost with a text.
PageShape nested(int levels)
{
    PageElement element = PageElement::text("deep");
    // The text is taken out again, so the path is made of the outline and the elements alone. A
    // test that wants a text at the bottom adds it itself.
    element.content.clear();
    // Each pass wraps the element in an empty parent: for 7 levels the loop runs six times, which
    // makes seven elements with the innermost.
    for (int i = 1; i < levels; ++i)
        element = PageElement{{}, std::nullopt, {element}};
    return PageShape{{}, {PageOutline{{element}}}};
}

TEST(PageWalk, BoundsTheObjectsEnteredAtOnce)
{
    // The outline and seven elements fill the path of eight; one more level is too deep.
    EXPECT_EQ(walk(nested(7), small()).outlines.size(), 1u);
    EXPECT_EQ(failureOf([] { walk(nested(8), small()); }), Case::tooLarge);
    // So is a text in the innermost of seven elements: contents are entered too.
    PageShape texted = nested(7);
    // Every level has a single child, so following the first child ends at the innermost element.
    // The text put there would be the ninth object on a path of eight.
    PageElement* inner = &std::get<PageOutline>(texted.blocks.front()).elements.front();
    while (!inner->children.empty())
        inner = &inner->children.front();
    inner->content.push_back(PageText::plain("x"));
    EXPECT_EQ(failureOf([&] { walk(texted, small()); }), Case::tooLarge);
}

TEST(PageWalk, AReferenceClosingACycleYieldsNothingEvenAtFullDepth)
{
    // The innermost element is the eighth object on the path, after the outline and six elements.
    // Its reference back to the outermost would be the ninth, so the cycle has to be noticed
    // before the depth is checked, or the page would fail as too large.
    HandMade made;
    PageWriter& writer = made.writer;
    // Seven nested elements, the innermost listing the outermost again as its child.
    const ExtendedGUID outer = writer.newID();
    ExtendedGUID inner = writer.node(PageJCID::element, {{PageProperty::elementChildren, {outer}}});
    for (int i = 0; i < 5; ++i)
        inner = writer.node(PageJCID::element, {{PageProperty::elementChildren, {inner}}});
    // Written last, under the ID reserved above, which closes the cycle. It also lists itself
    // directly after inner, and that reference must yield nothing either.
    writer.node(PageJCID::element,
                {{PageProperty::contentChildren, {writer.text(PageText::plain("top"))}},
                 {PageProperty::elementChildren, {inner, outer}}},
                outer);
    made.blocks({writer.node(PageJCID::outline, {{PageProperty::elementChildren, {outer}}})});
    const OneNotePageContent page = Walked(made.section).page(small());

    // The first pass makes an element without children and the other five wrap it. These six stand
    // under "top", which is the seventh.
    OneNoteElement expected;
    for (int i = 0; i < 6; ++i)
        expected = OneNoteElement{{}, std::nullopt, i == 0 ? std::vector<OneNoteElement>{} : std::vector{expected}};
    const OneNoteElement top = textElement({run("top")}, {expected});
    EXPECT_EQ(page.outlines, std::vector<std::vector<OneNoteElement>>{{top}});
}

TEST(PageWalk, AnElementListingItselfAppearsOnce)
{
    HandMade made;
    PageWriter& writer = made.writer;
    const ExtendedGUID self = writer.newID();
    writer.node(PageJCID::element,
                {{PageProperty::contentChildren, {writer.text(PageText::plain("a"))}},
                 {PageProperty::elementChildren, {self}}},
                self);
    // The outline lists the element twice, and both mentions come out; only the reference from
    // inside the element is dropped. What counts is whether an object is being entered at that
    // moment, not whether it was seen before.
    made.blocks({writer.node(PageJCID::outline, {{PageProperty::elementChildren, {self, self}}})});
    const OneNotePageContent page = Walked(made.section).page();
    EXPECT_EQ(page.outlines, (std::vector<std::vector<OneNoteElement>>{{textElement({run("a")}), textElement({run("a")})}}));
}

TEST(PageWalk, TableReferencesBackIntoTheirTableAreLeftOutOrEmpty)
{
    namespace K = PageProperty;
    namespace J = PageJCID;
    for (const bool row : {true, false}) {
        HandMade made;
        PageWriter& w = made.writer;
        // outer table > outer row > outer cell > element > inner table > inner row > the outer row or cell
        const ExtendedGUID outerRow = w.newID();
        const ExtendedGUID outerCell = w.newID();
        // Written in both rounds but reached only when row is false; otherwise the inner table
        // refers straight to the outer row.
        const ExtendedGUID innerRow = w.node(J::row, {{K::elementChildren, {outerCell}}});
        const ExtendedGUID inner = w.node(J::table, {{K::elementChildren, {row ? outerRow : innerRow}}});
        const ExtendedGUID element = w.node(J::element, {{K::contentChildren, {inner}}});
        w.node(J::cell, {{K::elementChildren, {element}}}, outerCell);
        w.node(J::row, {{K::elementChildren, {outerCell}}}, outerRow);
        const ExtendedGUID outer = w.node(J::table, {{K::elementChildren, {outerRow}}});
        const ExtendedGUID holder = w.node(J::element, {{K::contentChildren, {outer}}});
        made.blocks({w.node(J::outline, {{K::elementChildren, {holder}}})});
        const OneNotePageContent page = Walked(made.section).page();

        OneNoteElement inCell;
        // A row that is already being entered is left out, so the inner table has no rows. A cell
        // in that state keeps its place: the inner table then has one row with one empty cell.
        inCell.content.push_back(row ? OneNoteTable{} : OneNoteTable{{{OneNoteCell{}}}});
        OneNoteElement expected;
        expected.content.push_back(OneNoteTable{{{{inCell}}}});
        EXPECT_EQ(page.outlines, std::vector<std::vector<OneNoteElement>>{{expected}}) << row;
    }
}

TEST(PageWalk, SkipsADamagedObjectAndRemembersIt)
{
    HandMade made;
    PageWriter& writer = made.writer;
    // The element is written whole and then cut short through its ID, so the references to it stay
    // valid while its data does not.
    const ExtendedGUID damaged = writer.element(PageElement::text("lost"));
    writer.object(damaged).truncatedTo = 6;
    const ExtendedGUID kept = writer.element(PageElement::text("kept"));
    // The damaged element stands before and after the good one. Neither mention may yield anything
    // or end the walk.
    made.blocks({writer.node(PageJCID::outline, {{PageProperty::elementChildren, {damaged, kept, damaged}}})});
    EXPECT_EQ(Walked(made.section).page().outlines,
              std::vector<std::vector<OneNoteElement>>{{textElement({run("kept")})}});
}

TEST(PageWalk, FailsWithoutAPageButReadsAnEmptyOne)
{
    struct Manifest {
        const char* what;
        std::vector<ExtendedGUID> pages;
        bool root;
        std::optional<Case> failure;
    };
    // A page ID that names no object is an error, whereas the zero ID counts as no page at all and
    // gives an empty page, as does an empty list.
    const Manifest manifests[] = {
        {"no manifest", {}, false, Case::malformed},
        {"a missing page", {madeID(0x77)}, true, Case::malformed},
        {"the zero id", {ExtendedGUID{}}, true, std::nullopt},
        {"no page listed", {}, true, std::nullopt},
    };
    for (const Manifest& manifest : manifests) {
        HandMade made;
        made.writer.manifest(manifest.pages);
        // The manifest has been written by now; without roots the walk has nowhere to start from.
        if (!manifest.root)
            made.page.content.roots.clear();
        EXPECT_EQ(made.failure(), manifest.failure) << manifest.what;
    }
    // The table above only shows that no error came; this checks that the content is empty as
    // well.
    HandMade empty;
    empty.writer.manifest({ExtendedGUID{}});
    EXPECT_EQ(Walked(empty.section).page(), OneNotePageContent{});
}

} // namespace
} // namespace vf
