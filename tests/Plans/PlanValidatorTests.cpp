/*
 * Turns proposed renames, moves, new folders and trashings into a Plan against files that exist on
 * disk, and checks which steps may run and why the others are refused. Fixture makes a temporary
 * tree and a Request; files are written first, then select() reads them into the request, then
 * validate() judges the operations. lines() flattens the resulting steps and refusals into text,
 * so one comparison covers names, reasons and order. The tests start with the single rules for
 * names, keys and folders and go on to whole plans where the rules meet.
 */
#include "Plans/PlanValidator.h"

#include "Platform/LosslessText.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf {
namespace {

using Kind = PlanStep::Kind;
using test::TempTree;

// A real tree with the selection read from disk, as the sheets make it.
struct Fixture {
    // base is made from tree.root(), and members are set up in the order they are declared, so
    // tree has to stay first.
    TempTree tree;
    URL base = test::realFolder(tree.root());
    PlanGenerator::Request request;

    Fixture() { request.baseFolder = base; }

    std::string at(std::string_view relative) const { return base.path() + "/" + std::string(relative); }
    URL url(std::string_view relative) const { return URL::fileURL(at(relative)); }
    // A failed ASSERT ends just this function: the test goes on without the item, already marked
    // as failed. Items are added without a check for repeats, which the test with a doubled
    // selection relies on.
    void select(std::string_view relative)
    {
        const auto item = PlanItem::read(url(relative));
        ASSERT_TRUE(item) << relative;
        request.items.push_back(*item);
    }
    ProposedOperation rename(std::string_view relative, const QString& to) const
    {
        return {ProposedOperation::Rename{url(relative), to}};
    }
    ProposedOperation move(std::string_view relative, const QString& into) const
    {
        return {ProposedOperation::Move{url(relative), into}};
    }
    // With chains, an item may take a name that another step of the plan gives up, whatever their
    // order. Without, the step that frees the name has to come first: b.txt to c.txt and then
    // a.txt to b.txt passes, while the reverse order refuses a.txt.
    Plan validate(const std::vector<ProposedOperation>& operations, bool chains = false) const
    {
        return PlanValidator::validate(operations, request, Plan::Source::rules, QStringLiteral("test"), chains);
    }
};

QString u8(const char* text) { return QString::fromUtf8(text); }

QString repeated(const char* piece, int times) { return u8(piece).repeated(times); }

// A step without a source or destination gives an empty name, so a new folder reads " -> New" and
// a trashing "G -> ".
std::string nameOf(const std::optional<URL>& url) { return url ? url->lastPathComponent() : std::string(); }

// "name → new name" for runnable steps, "name: problem" for refused ones: a whole plan at a glance.
std::vector<std::string> lines(const Plan& plan)
{
    std::vector<std::string> out;
    for (const PlanStep& step : plan.steps)
        out.push_back(nameOf(step.source) + " -> " + nameOf(step.destination));
    for (const PlanStep& step : plan.excluded)
        out.push_back(nameOf(step.source) + ": " + step.problem.value_or(QString()).toStdString());
    return out;
}

// The first rule broken gives the message: "." and ".." also start with a dot, yet they are
// reported as invalid, not as hidden. The limit is 255 bytes, not characters: "€" takes three
// bytes in UTF-8, so 85 of them make 255 and pass, while 86 make 258. Control characters count as
// invisible, but the zero-width space is let through.
TEST(PlanValidatorNames, RulesInOrderAndLengthInBytes)
{
    const struct {
        QString name;
        const char* problem;   // nullptr: accepted
    } cases[] = {
        {QString(), "The new name is empty"},
        {u8("."), "“.” isn’t a valid name"},
        {u8(".."), "“..” isn’t a valid name"},
        {u8("a/b"), "Names can’t contain “/”"},
        {u8("a:b"), "Names can’t contain “:”"},
        {u8("bell\x07"), "The name has invisible characters"},
        {u8("new\nline"), "The name has invisible characters"},
        {u8("zero\u200Bwidth"), nullptr},
        {u8(".hidden"), "Names starting with “.” are hidden"},
        {u8("-leading dash"), nullptr},
        {repeated("a", 255), nullptr},
        {repeated("a", 256), "The name is too long"},
        {repeated("€", 85), nullptr},
        {repeated("€", 86), "The name is too long"},
        // A byte that is not UTF-8 counts as the one byte it is on disk.
        {repeated("a", 254) + losslessText("\xFF"), nullptr},
        {repeated("a", 255) + losslessText("\xFF"), "The name is too long"},
        {losslessText("CAF\xC9.txt"), nullptr},
    };
    for (const auto& c : cases) {
        const auto problem = PlanValidator::nameProblem(c.name);
        if (c.problem)
            EXPECT_EQ(problem.value_or(u8("(accepted)")), u8(c.problem)) << c.name.left(20).toStdString();
        else
            EXPECT_FALSE(problem) << c.name.left(20).toStdString() << ": " << problem->toStdString();
    }
}

// The name is looked for whatever its case, and a letter right before or after it spoils the
// match: "ARCHIVE/" names "archive", but "Archived" and "myArchive" don't name "Archive". An empty
// name could be found in any text, so it has to count as not named.
TEST(PlanValidatorNames, MentionsOnlyAsAWordOfItsOwn)
{
    const struct {
        const char* text;
        const char* name;
        bool named;
    } cases[] = {
        {"move them to ~/Archive.", "~/Archive", true},
        {"put them in (Archive)", "Archive", true},
        {"put them in “Archive”, please", "Archive", true},
        {"into ARCHIVE/", "archive", true},
        {"the Archived ones", "Archive", false},
        {"myArchive", "Archive", false},
        // A later occurrence counts when the first is part of a word.
        {"Archived to Archive!", "Archive", true},
        {"anything", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlanValidator::names(u8(c.text), u8(c.name)), c.named) << c.text << " / " << c.name;
}

TEST(PlanValidatorPaths, KeysKeepBytesOnCaseSensitiveFolders)
{
    Fixture f;
    f.tree.file("Photo.jpg");
    // ext4, XFS, btrfs and tmpfs look names up by bytes: two spellings are two places.
    EXPECT_NE(PlanValidator::key(f.url("Photo.jpg")), PlanValidator::key(f.url("photo.jpg")));
    // The same accented letter as one code point and as e with a combining accent: alike on
    // screen, two names on disk.
    EXPECT_NE(PlanValidator::key(f.url("caf\xC3\xA9")), PlanValidator::key(f.url("cafe\xCC\x81")));
    // Both bytes are invalid UTF-8. Were they turned into the same replacement character, two
    // files would share a key.
    EXPECT_NE(PlanValidator::key(f.url("a\xFF")), PlanValidator::key(f.url("a\xFE")));
    EXPECT_EQ(bytesOfLossless(PlanValidator::key(f.url("CAF\xC9.txt"))), f.at("CAF\xC9.txt"));
    // A lead byte ending one name and a continuation byte starting the next never make a letter.
    EXPECT_EQ(bytesOfLossless(PlanValidator::key(f.url("a\xC3/\xA9z"))), f.at("a\xC3/\xA9z"));
    EXPECT_EQ(PlanValidator::key(URL::fileURL(f.at("x/../Photo.jpg//"))), PlanValidator::key(f.url("Photo.jpg")));
    // The root is the exception to dropping trailing slashes, or its key would be empty.
    EXPECT_EQ(PlanValidator::key(URL::fileURL("/")), QStringLiteral("/"));
}

// Inside is strict: a folder isn't inside itself, with or without a trailing slash. "BaseX/New"
// starts with the letters of "Base", so the comparison has to respect the path separator.
TEST(PlanValidatorPaths, InsideComparesThroughKeys)
{
    Fixture f;
    f.tree.folder("Base/Sub");
    const struct {
        const char* inner;
        const char* outer;
        bool inside;
    } cases[] = {
        {"Base/New", "Base", true},
        {"Base/Sub/x", "Base", true},
        {"base/New", "Base", false},   // another folder on a case-sensitive disk
        {"BaseX/New", "Base", false},
        {"Base", "Base", false},
        {"Base/", "Base", false},
        {"Base", "Base/Sub", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlanValidator::isInside(f.url(c.inner), f.url(c.outer)), c.inside) << c.inner << " in " << c.outer;
    // The root's key already ends in a slash. Adding one before comparing would look for "//" and
    // find nothing inside the root.
    EXPECT_TRUE(PlanValidator::isInside(f.url("Base"), URL::fileURL("/")));
    EXPECT_FALSE(PlanValidator::isInside(URL::fileURL("/"), URL::fileURL("/")));
}

TEST(PlanValidatorPaths, SameItemByDeviceAndInodeWithoutFollowingLinks)
{
    Fixture f;
    f.tree.file("a.txt", "same");
    f.tree.file("copy.txt", "same");
    // A hard link is a second name for the same inode, whereas copy.txt has equal content but an
    // inode of its own.
    ASSERT_EQ(::link(f.at("a.txt").c_str(), f.at("hard.txt").c_str()), 0);
    f.tree.symlink("link.txt", "a.txt");
    EXPECT_TRUE(PlanValidator::sameItem(f.url("a.txt"), f.url("hard.txt")));
    EXPECT_TRUE(PlanValidator::sameItem(f.url("a.txt"), URL::fileURL(f.at("./a.txt"))));
    EXPECT_FALSE(PlanValidator::sameItem(f.url("a.txt"), f.url("copy.txt")));
    // Following the link would arrive at a.txt and call them the same.
    EXPECT_FALSE(PlanValidator::sameItem(f.url("a.txt"), f.url("link.txt")));
    // Nothing is there to compare, so even equal paths don't make the same item.
    EXPECT_FALSE(PlanValidator::sameItem(f.url("gone"), f.url("gone")));
}

TEST(PlanValidatorFolders, ResolvesOrExplains)
{
    Fixture f;
    const std::string outside = f.tree.folder("Elsewhere");
    f.tree.folder("Base/Inner");
    // Out leads outside Base and Near stays within it, so the two tell a check of where a link
    // leads from a ban on links.
    f.tree.symlink("Base/Out", outside);
    f.tree.symlink("Base/Near", "Inner");
    const URL base = URL::fileURL(f.at("Base"), true);
    const struct {
        const char* text;
        const char* instruction;
        const char* folder;    // relative to the tree; nullptr when refused
        const char* problem;
    } cases[] = {
        {"“Archive/”", "", "Base/Archive", nullptr},
        {" 'Sorted / 2024' ", "", "Base/Sorted/2024", nullptr},
        {"Near/New", "", "Base/Near/New", nullptr},
        {"Out/New", "", nullptr, "“Out” links outside “Base”"},
        {"Out", "", nullptr, "“Out” links outside “Base”"},
        {"../Elsewhere", "", nullptr, "Folder paths can’t go up a level"},
        {"a/./b", "", nullptr, "Folder paths can’t go up a level"},
        {"“ ”", "", nullptr, "No folder name"},
        {"ok/.hidden", "", nullptr, "Names starting with “.” are hidden"},
        {"ok/bell\x07", "", nullptr, "The name has invisible characters"},
    };
    // Quotes, outer spaces, spaces around a slash and a trailing slash are dropped: " 'Sorted /
    // 2024' " becomes Sorted/2024. The result keeps the link's own path, Base/Near/New rather than
    // Base/Inner/New. A "." part is refused with the same message as "..", and the rules for names
    // apply to the later parts of a path too.
    for (const auto& c : cases) {
        const auto resolved = PlanValidator::resolveFolder(u8(c.text), base, u8(c.instruction));
        if (c.folder)
            EXPECT_EQ(resolved.value_or(URL()).path(), f.at(c.folder)) << c.text;
        else
            EXPECT_EQ(resolved ? QStringLiteral("(resolved)") : resolved.error().message, u8(c.problem)) << c.text;
    }
}

TEST(PlanValidatorFolders, AbsoluteFoldersMustBeInsideOrNamed)
{
    Fixture f;
    f.tree.folder("Base");
    const std::string elsewhere = f.tree.folder("Elsewhere");
    const URL base = URL::fileURL(f.at("Base"), true);
    const QString path = losslessText(elsewhere);
    // The slash after the path and the full stop after its mention in the request must not spoil
    // the match, and the result carries no slash.
    EXPECT_EQ(PlanValidator::resolveFolder(path + u'/', base, u8("move them to ") + path + u'.').value_or(URL()).path(),
              elsewhere);
    EXPECT_EQ(PlanValidator::resolveFolder(path, base, u8("archive them")).error().message,
              u8("Outside “Base” and not named in your request"));
    EXPECT_EQ(PlanValidator::resolveFolder(losslessText(f.at("Base/Deep")), base, QString()).value_or(URL()).path(),
              f.at("Base/Deep"));
}

TEST(PlanValidatorFolders, HomeFoldersByTildeWhenTheRequestNamesThem)
{
    Fixture f;
    f.tree.folder("Base");
    const std::string home = f.tree.folder("home");
    const QByteArray savedHome = qgetenv("HOME");
    // HOME belongs to the whole process. The three results are therefore kept in locals and HOME
    // is put back before the first check of them; whatever resolves "~" has to stay between the
    // two qputenv() calls.
    qputenv("HOME", QByteArray::fromStdString(home));
    const URL base = URL::fileURL(f.at("Base"), true);
    const auto named = PlanValidator::resolveFolder(u8("~/Archive"), base, u8("move them to ~/Archive"));
    const auto unnamed = PlanValidator::resolveFolder(u8("~/Archive"), base, u8("archive them"));
    // Written out in full, the folder still counts as named by its short form.
    const auto spelled = PlanValidator::resolveFolder(losslessText(home + "/Archive"), base, u8("put it in ~/Archive"));
    qputenv("HOME", savedHome);
    EXPECT_EQ(named.value_or(URL()).path(), home + "/Archive");
    EXPECT_EQ(unnamed ? QString() : unnamed.error().message, u8("Outside “Base” and not named in your request"));
    EXPECT_EQ(spelled.value_or(URL()).path(), home + "/Archive");
}

// Extensions are compared without case: "Q3.pdf" counts as still having .PDF, while "Q3" and
// "Q3.png" get .PDF added. The text is trimmed first, so two spaces become nothing, then ".PDF",
// and the refusal speaks of hidden names rather than an empty one. A folder such as Docs.old has
// no extension to keep.
TEST(PlanValidatorRenames, SingleRenames)
{
    const struct {
        const char* item;
        const char* to;
        bool keepExtensions;
        std::vector<std::string> plan;
        const char* note;   // on the one runnable step
    } cases[] = {
        {"Report.PDF", "Q3", true, {"Report.PDF -> Q3.PDF"}, "Kept the .PDF extension"},
        {"Report.PDF", "Q3.pdf", true, {"Report.PDF -> Q3.pdf"}, nullptr},
        {"Report.PDF", "Q3.png", true, {"Report.PDF -> Q3.png.PDF"}, "Kept the .PDF extension"},
        {"Report.PDF", "Q3", false, {"Report.PDF -> Q3"}, nullptr},
        {"Report.PDF", "  ", true, {"Report.PDF: Names starting with “.” are hidden"}, nullptr},
        {"Docs.old", "New", true, {"Docs.old -> New"}, nullptr},
        {"Report.PDF", " Q3.PDF\n", true, {"Report.PDF -> Q3.PDF"}, nullptr},
        {"Report.PDF", "a/b.PDF", true, {"Report.PDF: Names can’t contain “/”"}, nullptr},
        {"Report.PDF", "taken.PDF", true, {"Report.PDF: Would replace “taken.PDF”"}, nullptr},
        // Bytes on this disk: a case-only change is a free name, another Unicode form another name.
        {"Photo.jpg", "photo.jpg", true, {"Photo.jpg -> photo.jpg"}, nullptr},
        {"caf\xC3\xA9.txt", "cafe\xCC\x81.txt", true, {"caf\xC3\xA9.txt -> cafe\xCC\x81.txt"}, nullptr},
        {"CAF\xC9.txt", "caf\xC9.txt", true, {"CAF\xC9.txt -> caf\xC9.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.tree.file("Report.PDF");
        f.tree.file("taken.PDF");
        f.tree.file("Photo.jpg");
        f.tree.file("caf\xC3\xA9.txt");
        f.tree.file("CAF\xC9.txt");
        f.tree.folder("Docs.old");
        f.select(c.item);
        const QString to = losslessText(c.to);
        const Plan plan =
            PlanValidator::validate({f.rename(c.item, to)}, f.request, Plan::Source::rules, QString(), false,
                                    c.keepExtensions);
        EXPECT_EQ(lines(plan), c.plan) << c.item << " -> " << c.to;
        if (!plan.steps.empty()) {
            // Compared as optionals: where the table has nullptr, the note has to be absent, not
            // just empty.
            EXPECT_EQ(plan.steps[0].note, c.note ? std::optional(u8(c.note)) : std::nullopt) << c.to;
        }
        EXPECT_EQ(plan.unaffected, 0) << c.to;
    }
}

// Past a few dozen new names in one folder its names are read once instead of asked one by one:
// the answers must not change, for a dangling link and a name that is not UTF-8 too. The taken
// names come last, where a long plan's answers come from the folder's names.
TEST(PlanValidatorRenames, ManyNamesIntoOneFolderAreJudgedAsFewAre)
{
    // One count below the point where the folder's names are read at once, one well past it; both
    // must give the same answers.
    for (const int count : {10, 200}) {
        SCOPED_TRACE(count);
        Fixture f;
        // With a count of 10, target(3) is b1003, target(7) is b1007 and target(8) is b1008 with
        // \xFF at its end. Starting at 1000 keeps the numbers at four digits.
        const auto target = [&](int i) {
            return "b" + std::to_string(1000 + i) + (i == count - 2 ? "\xFF" : "");
        };
        f.tree.file(target(count - 7));
        // Nothing is found by following this link, but the name is taken all the same: a rename
        // onto it would replace the link.
        f.tree.symlink(target(count - 3), "nowhere");
        f.tree.file(target(count - 2));
        std::vector<ProposedOperation> operations;
        for (int i = 0; i < count; ++i) {
            const std::string name = "a" + std::to_string(1000 + i);
            f.tree.file(name);
            f.select(name);
            operations.push_back(f.rename(name, losslessText(target(i))));
        }
        const Plan plan = f.validate(operations);
        std::vector<std::string> refused;
        for (const PlanStep& step : plan.excluded)
            refused.push_back(nameOf(step.source));
        // For 10 items these are a1003, a1007 and a1008, which leaves seven steps; for 200 it
        // leaves 197.
        const std::vector<std::string> expected {"a" + std::to_string(1000 + count - 7),
                                                 "a" + std::to_string(1000 + count - 3),
                                                 "a" + std::to_string(1000 + count - 2)};
        EXPECT_EQ(refused, expected);
        for (const PlanStep& step : plan.excluded)
            EXPECT_TRUE(step.problem && step.problem->startsWith(u8("Would replace “b"))) << nameOf(step.source);
        EXPECT_EQ(plan.steps.size(), std::size_t(count - 3));
    }
}

// An operation may spell its item's location another way: it still names the selected item, and
// the new name lands beside it.
TEST(PlanValidatorRenames, AnOperationsOtherSpellingNamesTheSelectedItem)
{
    Fixture f;
    f.tree.file("x/keep.txt");
    f.tree.file("Photo.jpg");
    f.select("Photo.jpg");
    for (const char* spelling : {"x/../Photo.jpg", "./Photo.jpg", "x//../Photo.jpg"}) {
        SCOPED_TRACE(spelling);
        const Plan plan = f.validate({{ProposedOperation::Rename{URL::fileURL(f.at(spelling)), u8("Picture.jpg")}}});
        EXPECT_EQ(lines(plan), std::vector<std::string>{"Photo.jpg -> Picture.jpg"});
        ASSERT_EQ(plan.steps.size(), 1u);
        EXPECT_EQ(plan.steps[0].destination->path(), f.at("Picture.jpg"));
        EXPECT_EQ(plan.unaffected, 0);
    }
}

TEST(PlanValidatorRenames, UnchangedNameMakesNoStepAndCountsAsUnaffected)
{
    Fixture f;
    f.tree.file("Photo.jpg");
    f.tree.file("Other.jpg");
    f.select("Photo.jpg");
    f.select("Other.jpg");
    // Photo.jpg is asked to keep its name and Other.jpg isn't mentioned: one each, so 2.
    const Plan plan = f.validate({f.rename("Photo.jpg", u8("Photo.jpg"))});
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_TRUE(plan.excluded.empty());
    EXPECT_EQ(plan.unaffected, 2);
    EXPECT_EQ(plan.baseFolder, f.base);
    EXPECT_EQ(f.validate({}).unaffected, 2);
}

// Refusals spread back along a chain. Where d.txt goes to c.txt first, the name c.txt is gone when
// b.txt asks for it; b.txt then stays, so a.txt can't have b.txt either. A swap passes with
// chains, and its steps keep the order asked.
TEST(PlanValidatorRenames, ChainsSwapsAndOrder)
{
    const struct {
        std::vector<std::pair<const char*, const char*>> renames;
        bool chains;
        std::vector<std::string> plan;
    } cases[] = {
        {{{"a.txt", "b.txt"}, {"b.txt", "a.txt"}}, true, {"a.txt -> b.txt", "b.txt -> a.txt"}},
        {{{"a.txt", "b.txt"}, {"b.txt", "a.txt"}},
         false,
         {"a.txt: Would replace “b.txt”", "b.txt: Would replace “a.txt”"}},
        {{{"b.txt", "c.txt"}, {"a.txt", "b.txt"}}, false, {"b.txt -> c.txt", "a.txt -> b.txt"}},
        {{{"a.txt", "b.txt"}, {"b.txt", "c.txt"}}, false, {"b.txt -> c.txt", "a.txt: Would replace “b.txt”"}},
        {{{"a.txt", "b.txt"}, {"b.txt", "c.txt"}}, true, {"a.txt -> b.txt", "b.txt -> c.txt"}},
        {{{"d.txt", "c.txt"}, {"a.txt", "b.txt"}, {"b.txt", "c.txt"}},
         true,
         {"d.txt -> c.txt", "b.txt: Same name as another item in this plan",
          "a.txt: Would replace “b.txt”, which keeps its name"}},
        // The end of a longer chain keeps its name: every link before it stays too.
        {{{"a.txt", "b.txt"}, {"b.txt", "d.txt"}, {"d.txt", "d.txt"}},
         true,
         {"a.txt: Would replace “b.txt”, which keeps its name", "b.txt: Would replace “d.txt”, which keeps its name"}},
        {{{"a.txt", "c.txt"}, {"b.txt", "c.txt"}}, false, {"a.txt -> c.txt", "b.txt: Same name as another item in this plan"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::vector<ProposedOperation> operations;
        // c.txt isn't made, so that name is free on disk; d.txt is selected in all cases, even
        // where no rename mentions it.
        for (const char* name : {"a.txt", "b.txt", "d.txt"}) {
            f.tree.file(name);
            f.select(name);
        }
        for (const auto& [from, to] : c.renames)
            operations.push_back(f.rename(from, u8(to)));
        const Plan plan = f.validate(operations, c.chains);
        EXPECT_EQ(lines(plan), c.plan) << c.plan.front();
        for (const PlanStep& step : plan.excluded)
            EXPECT_FALSE(step.isEnabled || step.note);
    }
}

TEST(PlanValidatorRenames, SelectionAndRepeatedItems)
{
    Fixture f;
    f.tree.file("a.txt");
    f.tree.file("b.txt");
    f.tree.file("c.txt");
    f.select("a.txt");
    f.select("a.txt");   // a doubled selection keeps one item
    f.select("c.txt");
    // First come, first served: the second rename of a.txt is refused and doesn't replace the
    // first. b.txt exists but wasn't selected, so it is refused too.
    const Plan plan = f.validate(
        {f.rename("a.txt", u8("x.txt")), f.rename("a.txt", u8("y.txt")), f.rename("b.txt", u8("z.txt"))});
    EXPECT_EQ(lines(plan), (std::vector<std::string>{"a.txt -> x.txt", "a.txt: Already changed by another step",
                                                     "b.txt: Not part of the selection"}));
    // Runnable and refused steps share one numbering by the order asked, so an id is unique in the
    // whole plan.
    std::vector<int> ids;
    for (const auto* list : {&plan.steps, &plan.excluded})
        for (const PlanStep& step : *list)
            ids.push_back(step.id);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(plan.unaffected, 1);   // c.txt only; both a.txt entries were changed
}

TEST(PlanValidatorMoves, NewFoldersComeFirstWithTheLastIds)
{
    Fixture f;
    f.tree.file("x.txt");
    f.tree.file("y.txt");
    f.select("x.txt");
    f.select("y.txt");
    // Three operations make four steps. The move to Sorted/2024 needs Sorted as well, and the
    // explicit wish for Sorted adds no second step. Parents come before children and folders
    // before moves, so that a target is there in time, while the moves keep ids 0 and 1 and the
    // folders get 2 and 3.
    const Plan plan = f.validate({f.move("x.txt", u8("Sorted/2024")), {ProposedOperation::CreateFolder{u8("Sorted")}},
                                  f.move("y.txt", u8("Sorted"))});
    ASSERT_EQ(plan.steps.size(), 4U);
    EXPECT_EQ(plan.steps[0].kind, Kind::createFolder);
    EXPECT_EQ(plan.steps[0].destination->path(), f.at("Sorted"));
    EXPECT_EQ(plan.steps[1].destination->path(), f.at("Sorted/2024"));
    EXPECT_EQ(plan.steps[2].destination->path(), f.at("Sorted/2024/x.txt"));
    EXPECT_EQ(plan.steps[3].destination->path(), f.at("Sorted/y.txt"));
    EXPECT_EQ((std::vector<int>{plan.steps[0].id, plan.steps[1].id, plan.steps[2].id, plan.steps[3].id}),
              (std::vector<int>{2, 3, 0, 1}));
    EXPECT_FALSE(plan.steps[0].source);
}

TEST(PlanValidatorMoves, TwoItemsOfOneNameIntoANewFolder)
{
    Fixture f;
    f.tree.file("a/x.txt");
    f.tree.file("b/x.txt");
    f.select("a/x.txt");
    f.select("b/x.txt");
    const Plan plan = f.validate({f.move("a/x.txt", u8("New")), f.move("b/x.txt", u8("New/"))});
    EXPECT_EQ(lines(plan), (std::vector<std::string>{" -> New", "x.txt -> x.txt",
                                                     "x.txt: Same name as another item in this plan"}));
    // Both items read x.txt in lines(), so the full path tells which one won: the first asked.
    EXPECT_EQ(plan.steps[1].source->path(), f.at("a/x.txt"));
    EXPECT_EQ(plan.excluded[0].destination->path(), f.at("New/x.txt"));
    EXPECT_EQ(plan.excluded[0].id, 1);
    EXPECT_EQ(plan.steps[0].id, 2);
}

TEST(PlanValidatorMoves, RefusalsAndNoOps)
{
    Fixture f;
    f.tree.folder("A/B");
    f.tree.file("A/inner.txt");
    f.tree.file("note.txt");
    f.tree.file("file");
    f.tree.file("Kept/note.txt");
    f.tree.symlink("Out", "/");
    for (const char* name : {"A", "A/inner.txt", "note.txt", "file"})
        f.select(name);
    // Five operations, none runnable. The move of A/inner.txt into A vanishes instead of being
    // refused, since the file is there already. The refused folder has no source, which is why its
    // line starts with a colon.
    const Plan plan = f.validate({f.move("A", u8("A/B")), f.move("A/inner.txt", u8("A")), f.move("note.txt", u8("Kept")),
                                  f.move("file", u8("Out/New")), {ProposedOperation::CreateFolder{u8("file")}}});
    EXPECT_EQ(lines(plan), (std::vector<std::string>{
                               "A: A folder can’t go inside itself", "note.txt: Would replace “note.txt”",
                               "file: “Out” links outside “" + f.base.lastPathComponent() + "”", ": A file named “file” exists"}));
    EXPECT_EQ(plan.unaffected, 1);   // A/inner.txt is already in A
}

TEST(PlanValidatorMoves, IntoAFileIsRefused)
{
    Fixture f;
    f.tree.file("x.txt");
    f.tree.file("plain");
    f.select("x.txt");
    EXPECT_EQ(lines(f.validate({f.move("x.txt", u8("plain"))})),
              (std::vector<std::string>{"x.txt: “plain” is a file, not a folder"}));
}

TEST(PlanValidatorChanges, StepsInsideChangedItemsAreLeftOut)
{
    Fixture f;
    f.tree.file("F/x.txt");
    f.tree.file("G/y.txt");
    f.tree.file("z.txt");
    for (const char* name : {"F", "F/x.txt", "G", "G/y.txt", "z.txt"})
        f.select(name);
    // Once F is renamed or G trashed, paths through them no longer hold for other steps. That bars
    // changes to the items inside and also z.txt's move into F, whose target would be gone. F and
    // G themselves still go through.
    const Plan plan = f.validate({f.rename("F", u8("F2")), f.rename("F/x.txt", u8("x2.txt")),
                                  {ProposedOperation::Trash{f.url("G")}}, f.rename("G/y.txt", u8("y2.txt")),
                                  f.move("z.txt", u8("F"))});
    EXPECT_EQ(lines(plan), (std::vector<std::string>{"F -> F2", "G -> ", "x.txt: “F” is changed by this plan too",
                                                     "y.txt: “G” is changed by this plan too",
                                                     "z.txt: “F” is changed by this plan too"}));
    EXPECT_EQ(plan.steps[1].kind, Kind::trash);
}

// A batch of thousands is judged item by item as a batch of a few: the same clashes, chains and
// changed folders, whatever the items around them, with names that are not UTF-8, names that
// differ only in case, and items of two folders taking turns.
TEST(PlanValidatorChanges, ABigBatchIsJudgedAsASmallOne)
{
    // Builds a refusal as lines() prints it. The text passes through QString and toStdString()
    // there as well, so an invalid byte comes out the same on both sides.
    const auto problem = [](const char* source, const char* text, const char* name, const char* after = "\u201D") {
        return std::string(source) + ": " + (u8(text) + losslessText(name) + u8(after)).toStdString();
    };
    // Runnable steps first, then the refusals. Those for the changed folder Dir come last, even
    // though Dir/in\xFF.txt is asked right after Dir. k2 keeps its name and has no line; it is the
    // one unaffected item, and it blocks k1.
    const std::vector<std::string> expected {
        "Dir -> Dir2",
        "one.txt -> same.txt",
        "c1 -> c2",
        "c2 -> c3",
        "m.txt -> m.txt",
        "Up.txt -> UP.txt",
        problem("caf\xE9.txt", "Would replace \u201C", "x\xFF.txt"),
        "two.txt: Same name as another item in this plan",
        problem("Case.txt", "Would replace \u201C", "case.txt"),
        problem("k1", "Would replace \u201C", "k2", "\u201D, which keeps its name"),
        "in\xFF.txt: \u201CDir\u201D is changed by this plan too",
        "n.txt: \u201CDir\u201D is changed by this plan too",
    };
    // Without fillers, and with 150 for each of two folders, 300 renames in all; the special lines
    // must not differ.
    for (const int fillers : {0, 150}) {
        SCOPED_TRACE(fillers);
        Fixture f;
        // On disk but not selected: they are what caf\xE9.txt and Case.txt run into.
        for (const char* name : {"P/x\xFF.txt", "P/case.txt"})
            f.tree.file(name);
        for (const char* name : {"Dir/in\xFF.txt", "P/caf\xE9.txt", "P/one.txt", "P/two.txt", "P/c1", "P/c2", "P/k1",
                                 "P/k2", "P/m.txt", "P/n.txt", "P/Case.txt", "P/Up.txt"})
            f.tree.file(name);
        f.tree.folder("R");
        std::vector<ProposedOperation> operations;
        const auto rename = [&](const std::string& name, const char* to) {
            f.select(name);
            operations.push_back(f.rename(name, losslessText(to)));
        };
        rename("Dir", "Dir2");
        rename("Dir/in\xFF.txt", "out\xFF.txt");
        std::vector<std::string> filled;
        for (int i = 0; i < fillers; ++i) {
            // The folders alternate: P/p0, R/r0, P/p1 and so on. P/p0 and R/r0 both become
            // new0\xFE.txt, which is no clash, since the folders differ.
            for (const char* folder : {"P/p", "R/r"}) {
                const std::string name = folder + std::to_string(i) + "\xFE.txt";
                f.tree.file(name);
                rename(name, ("new" + std::to_string(i) + "\xFE.txt").c_str());
                filled.push_back(name.substr(2) + " -> new" + std::to_string(i) + "\xFE.txt");
            }
        }
        rename("P/caf\xE9.txt", "x\xFF.txt");
        rename("P/one.txt", "same.txt");
        rename("P/two.txt", "same.txt");
        rename("P/c1", "c2");
        rename("P/c2", "c3");
        rename("P/k1", "k2");
        rename("P/k2", "k2");
        for (const auto& [name, into] : {std::pair{"P/m.txt", "R"}, std::pair{"P/n.txt", "Dir"}}) {
            f.select(name);
            operations.push_back(f.move(name, u8(into)));
        }
        rename("P/Case.txt", "case.txt");
        rename("P/Up.txt", "UP.txt");

        const Plan plan = f.validate(operations, true);
        std::vector<std::string> all = lines(plan), special;
        std::vector<std::string> fillerLines;
        // Fillers are told by their first letter, p or r. No special item starts with either; a
        // new one that did would land in the wrong list. The lines are moved out, so all is spent
        // afterwards.
        for (std::string& line : all)
            (line.starts_with("p") || line.starts_with("r") ? fillerLines : special).push_back(std::move(line));
        EXPECT_EQ(special, expected);
        // Each folder's fillers run, in the order they were asked.
        EXPECT_EQ(fillerLines, filled);
        EXPECT_EQ(plan.unaffected, 1);
    }
}

} // namespace
} // namespace vf
