// Processing documents and the update pass over real folders: what gets read, in which order,
// what is reported, and what a cancelled pass leaves behind.
#include "SemanticFixture.h"

#include "AI/TextWorkerClient.h"
#include "Platform/Error.h"
#include "Platform/MessageService.h"
#include "Platform/UserFolders.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/RunTask.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;

namespace vf {
namespace {

using test::runTask;
using Phase = SemanticIndexProgress::Phase;

// The update pass depends on modification times, so the tests set them by hand and compare the
// reports a pass makes with exact lists.
class SemanticPassTest : public ::testing::Test, public test::SemanticFixture {
protected:
    URL root() const { return URL::fileURL(tree.path("Docs"), true); }
    // Sets a file's modification time, in seconds since 1970.
    void touch(const std::string& relative, long seconds)
    {
        // Sets the access time and the modification time alike. It must come after the file is
        // written, since writing sets the time anew.
        const struct utimbuf times {seconds, seconds};
        ASSERT_EQ(::utime(tree.path(relative).c_str(), &times), 0);
    }
    std::vector<SemanticIndexProgress> pass(SemanticIndex& index)
    {
        // The callback holds its own share of the list, so the list lives as long as the pass may
        // still report.
        auto seen = std::make_shared<std::vector<SemanticIndexProgress>>();
        runTask(index.update([seen](const SemanticIndexProgress& p) { seen->push_back(p); }));
        return *seen;
    }
    std::string doc(const std::string& name) const { return tree.path("Docs/" + name); }
};

TEST_F(SemanticPassTest, PassagesBeginWithTheNameAndCountsStopAt255)
{
    QString text = u"Meeting notes. "_s;
    for (int i = 0; i < 300; ++i)
        text += u"budget "_s;
    tree.file("Docs/notes.txt", text.toStdString());
    // Chunks large enough to hold all 300 repetitions.
    SemanticIndex::Configuration wide = configuration();
    // The text has 15 + 300 × 7 = 2115 characters and so fits into one chunk.
    wide.chunkSize = 4000;
    // Processing needs no index: it takes a file, a stamp and a configuration and hands back what
    // would be stored.
    const auto pending = runTask(SemanticIndex::process(URL::fileURL(doc("notes.txt")), FileStamp {1, 2}, wide, nullptr));
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->title) << "the file name names the passages but is not the title";
    ASSERT_EQ(pending->chunks.size(), 1u);
    const IndexedFile::Pending::Chunk& chunk = pending->chunks[0];
    const auto at = std::find(chunk.terms.begin(), chunk.terms.end(), Terms::hash(u"budget"_s));
    ASSERT_NE(at, chunk.terms.end());
    // terms and counts are parallel, so a term's position gives its count.
    EXPECT_EQ(chunk.counts[std::size_t(at - chunk.terms.begin())], 255);
    // "notes" twice (name and text), "meeting" once, "budget" 300 times.
    EXPECT_EQ(chunk.length, 303);
    // What term normalize makes of "notes" is its own matter, so the test asks it for the term
    // instead of hashing the plain word.
    const auto note = std::find(chunk.terms.begin(), chunk.terms.end(), Terms::hash(Terms::normalize(u"notes"_s).at(0)));
    ASSERT_NE(note, chunk.terms.end()) << "the name's words count among the chunk's terms";
    EXPECT_EQ(chunk.counts[std::size_t(note - chunk.terms.begin())], 2);
    EXPECT_TRUE(chunk.pages.empty()) << "a plain text has no pages";
}

TEST_F(SemanticPassTest, AnUnreadableDocumentIsRecordedWithoutChunks)
{
    tree.file("Docs/zeros.txt", std::string(9000, '\0'));
    auto index = makeIndex({root()});
    pass(*index);
    EXPECT_EQ(paths(*index), std::vector<std::string> {doc("zeros.txt")});
    // The document has a record but doesn't count as indexed; the two numbers may differ.
    EXPECT_EQ(runTask(index->perform([](SemanticIndex& i) { return i.state().indexedFileCount; })), 0);
}

TEST_F(SemanticPassTest, ThreeNewDocumentsAreReportedNewestFirstAndASecondPassDoesNothing)
{
    // The names, the order of creation and the times all disagree, so only sorting by time gives
    // the expected order.
    for (const auto& [name, time] : {std::pair("old.txt", 1'000'000'000L), std::pair("new.txt", 1'300'000'000L),
                                     std::pair("mid.md", 1'200'000'000L)}) {
        tree.file("Docs/" + std::string(name), "Some text about " + std::string(name));
        touch("Docs/" + std::string(name), time);
    }
    auto index = makeIndex({root()});
    const std::vector<SemanticIndexProgress> first = pass(*index);
    const auto url = [&](const char* name) { return std::optional<URL>(URL::fileURL(doc(name))); };
    // The fields are the phase, the documents processed, the total to process, the documents
    // indexed and the current one. A report comes before its document is read, so the first
    // indexing report still says 0 of 3.
    const std::vector<SemanticIndexProgress> expected {
        {Phase::scanning, 0, 0, 0, std::nullopt}, {Phase::indexing, 0, 3, 0, url("new.txt")},
        {Phase::indexing, 1, 3, 1, url("mid.md")}, {Phase::indexing, 2, 3, 2, url("old.txt")},
        {Phase::saving, 3, 3, 3, std::nullopt},    {Phase::done, 3, 3, 3, std::nullopt},
    };
    EXPECT_EQ(first, expected);
    const std::int64_t size = runTask(index->storeSize());
    EXPECT_GT(size, 0);
    const std::vector<SemanticIndexProgress> second = pass(*index);
    // With nothing changed the pass goes from scanning straight to done, without a saving report.
    // The 3 is what the index already holds, while the total of work is 0.
    EXPECT_EQ(second, (std::vector<SemanticIndexProgress> {{Phase::scanning, 0, 0, 3, std::nullopt},
                                                           {Phase::done, 0, 0, 3, std::nullopt}}));
    // A total of 0 must count as finished and not end in a division by zero.
    EXPECT_EQ(second.back().fraction(), 1.0);

    // Touching one document reprocesses only it; deleting one frees its rows.
    touch("Docs/old.txt", 1'000'000'500L);
    ASSERT_EQ(::unlink(doc("mid.md").c_str()), 0);
    const std::vector<SemanticIndexProgress> third = pass(*index);
    // Scanning, one document, saving and done. The deleted document gets no report of its own.
    ASSERT_EQ(third.size(), 4u);
    EXPECT_EQ(third[1].current, url("old.txt"));
    EXPECT_EQ(third[1].total, 1);
    EXPECT_EQ(paths(*index), (std::vector<std::string> {doc("new.txt"), doc("old.txt")}));
    // The deleted document's rows are kept in a list of free rows.
    EXPECT_FALSE(runTask(index->perform([](SemanticIndex& i) { return i.state().freeRows.empty(); })));
}

TEST_F(SemanticPassTest, TheScanSkipsRepositoriesExcludedNamesHiddenItemsAndLinkLoops)
{
    tree.file("Docs/top.txt", "t");
    tree.file("Docs/repo/.git", "gitdir: elsewhere");
    tree.file("Docs/repo/inside.txt", "r");
    tree.file("Docs/deep/Library/skipped.txt", "l");
    // Excluded names are compared with their case: Library is skipped, library is entered.
    tree.file("Docs/deep/library/entered.txt", "l");
    tree.file("Docs/.hidden.txt", "h");
    tree.file("Docs/.dotfolder/x.txt", "h");
    tree.file("Docs/node_modules/x.txt", "n");
    tree.file("Docs/picture.png", "p");
    // An .rtfd folder is one document: the scan reports the folder itself and neither of the files
    // in it.
    tree.file("Docs/Letter.rtfd/TXT.rtf", "{\\rtf1 Dear reader}");
    tree.file("Docs/Letter.rtfd/picture.png", "p");
    // Following this link would lead back into Docs without end, and the next one would report
    // top.txt twice.
    tree.symlink("Docs/loop", tree.path("Docs"));
    tree.symlink("Docs/link.txt", tree.path("Docs/top.txt"));
    const SemanticIndex::Scan scan = SemanticIndex::scanSync(configuration({root()}));
    std::vector<std::string> found;
    for (const auto& entry : scan.found)
        found.push_back(entry.first);
    std::sort(found.begin(), found.end());
    // The comparison is by bytes, so the capital L sorts before the small d.
    EXPECT_EQ(found, (std::vector<std::string> {doc("Letter.rtfd"), doc("deep/library/entered.txt"), doc("top.txt")}));
    const std::optional<FileStamp> letter = SemanticIndex::stamp(URL::fileURL(doc("Letter.rtfd")));
    ASSERT_TRUE(letter);
    // The 19 bytes of text and the 1 byte of the picture make 20, so a change to a picture in the
    // package can show up in the stamp too.
    EXPECT_EQ(letter->size, std::int64_t(std::string("{\\rtf1 Dear reader}").size() + 1)) << "the sum of its children";
    // The scan and stamp() must agree, or an unchanged package would look changed.
    EXPECT_EQ(scan.found.at(doc("Letter.rtfd")), *letter);
}

TEST_F(SemanticPassTest, MaxFilesStopsTheScanAndDropsWhatItDidNotReach)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        tree.file("Docs/" + std::string(name), name);
    auto index = makeIndex({root()});
    pass(*index);
    ASSERT_EQ(paths(*index).size(), 3u);
    SemanticIndex::Configuration fewer = configuration({root()});
    fewer.maxFiles = 2;
    // Only the count is checked; which two of the three files the scan meets first is left open.
    EXPECT_EQ(SemanticIndex::scanSync(fewer).found.size(), 2u);
}

TEST_F(SemanticPassTest, ACancelledPassSavesWhatItDidAndTheNextPassDoesTheRest)
{
    for (int i = 0; i < 5; ++i) {
        tree.file("Docs/" + std::to_string(i) + ".txt", "text " + std::to_string(i));
        // The times differ by a second each, so 4.txt is the newest and comes first.
        touch("Docs/" + std::to_string(i) + ".txt", 1'000'000'000L + i);
    }
    SemanticIndex::Configuration slow = configuration({root()});
    // The pause after the first document is far longer than the test needs, which leaves time to
    // cancel at a known point.
    slow.throttle = std::chrono::milliseconds(60'000);
    auto index = makeIndex(slow);
    CancelSource cancel;
    auto seen = std::make_shared<std::vector<SemanticIndexProgress>>();
    // The pass runs on from here without being waited for; runTask collects its outcome only after
    // the cancellation.
    auto pass = index->update([seen](const SemanticIndexProgress& p) { seen->push_back(p); }, cancel.token());
    // The first document is processed, then the pass pauses for a minute.
    ASSERT_TRUE(test::waitUntil([&] {
        return runTask(index->perform([](SemanticIndex& i) { return i.state().files.size(); })) == 1;
    }));
    // This also has to end the running pause, or the test would wait out the full minute.
    cancel.cancel();
    EXPECT_THROW(runTask(std::move(pass)), Cancelled);
    // The list ends with the last document announced: neither saving nor done is reported,
    // although the finished work is saved.
    EXPECT_EQ(seen->back().phase, Phase::indexing) << "no final report after a cancellation";
    EXPECT_GT(runTask(index->storeSize()), 0) << "the first document was saved";
    // The flag must be cleared on the way out of a cancelled pass as well.
    EXPECT_FALSE(runTask(index->perform([](SemanticIndex& i) { return i.state().updating; })));

    // A second index on the same store, this time without the long pause. It knows only what the
    // cancelled pass saved.
    auto next = makeIndex(configuration({root()}));
    // The local variable named pass hides the method, hence this->.
    const std::vector<SemanticIndexProgress> rest = this->pass(*next);
    ASSERT_GE(rest.size(), 2u);
    // Five documents less the one already saved.
    EXPECT_EQ(rest[1].total, 4) << "the saved document is not read again";
    EXPECT_EQ(rest.back().indexedFiles, 5);
}

// A service of the test's own, with its zygote ready or (zygote false) ended, so that it starts
// workers ahead.
bool startService(const std::string& socket, bool zygote)
{
    { const auto started = TextWorkerClient::Ahead::start(TextWorkerClient::standardRoute()); }
    // Asking for a worker ahead, and dropping it at once, brings the service up. Its zygote may
    // take a moment to appear, so the wait allows ten seconds before the caller's check fails.
    if (!test::waitUntil([&] { return test::ArchiveRuntime::serviceZygote(socket) != 0; }, std::chrono::seconds(10)))
        return false;
    // With the zygote wanted there is nothing more to do; otherwise it is ended here, and the
    // result tells whether that worked.
    return zygote || test::ArchiveRuntime::endZygote(socket);
}

TEST_F(SemanticPassTest, PDFsAreReadByWorkersOfTheirOwnAndACancelledPassLeavesNoneBehind)
{
    for (int i = 0; i < 3; ++i) {
        const std::string name = "Docs/" + std::to_string(i) + ".pdf";
        // The program that writes the PDF is given a path in this folder, so the folder is made
        // first.
        QDir().mkpath(QString::fromStdString(tree.path("Docs")));
        ASSERT_TRUE(test::runQuietly({VF_MAKE_DOCUMENTS, "pdf-text", "1", tree.path(name)}));
        touch(name, 1'000'000'000L + i);
    }
    // Both ways of getting a worker must read the same text and leave nothing running; only the
    // number waiting during the pause differs.
    for (const bool zygote : {true, false}) {
        SCOPED_TRACE(zygote ? "readers forked by the zygote" : "workers started ahead");
        // Declared first in the round, so it is destroyed after the indexes that use its service.
        test::ArchiveRuntime runtime;   // a service of this test's own
        const std::string service = runtime.root() + "/vellfiles/archive-service";
        const auto workers = [&] { return test::ArchiveRuntime::serviceChildren(service); };
        ASSERT_TRUE(startService(service, zygote));
        SemanticIndex::Configuration slow = configuration({root()});
        slow.throttle = std::chrono::milliseconds(60'000);
        auto index = makeIndex(slow);
        // The rounds share one store. Without the reset the second would find all three documents
        // already recorded, and the wait for exactly one would never succeed.
        runTask(index->reset());   // what the round before saved
        CancelSource cancel;
        auto pass = index->update({}, cancel.token());
        // The newest is read; during the pause after it, a worker for the next one waits unless
        // the zygote forks one when it is needed.
        ASSERT_TRUE(test::waitUntil([&] {
            return runTask(index->perform([](SemanticIndex& i) { return i.state().files.size(); })) == 1;
        }));
        // With a zygote no worker should be waiting; without one, exactly one has been started
        // ahead. It may need a moment to appear, so the test waits for the number instead of
        // looking once.
        EXPECT_TRUE(test::waitUntil([&] { return workers().size() == (zygote ? 0u : 1u); }, std::chrono::seconds(10)));
        cancel.cancel();
        EXPECT_THROW(runTask(std::move(pass)), Cancelled);
        // Ending the pass and ending the worker are two steps, so the worker may be seen for a
        // short time after Cancelled arrives.
        EXPECT_TRUE(test::waitUntil([&] { return workers().empty(); }, std::chrono::seconds(10)))
            << "what was started ahead is stopped with the pass";

        auto next = makeIndex(configuration({root()}));
        // One document comes from the store, as the cancelled pass saved it, and this pass reads
        // the other two.
        this->pass(*next);
        const auto texts = runTask(next->perform([](SemanticIndex& i) {
            std::vector<QString> out;
            for (const auto& [path, file] : i.state().files)
                out.push_back(file.chunks.empty() ? QString() : file.chunks.front().text);
            return out;
        }));
        // All three texts are the same, so the order in which the records are visited doesn't
        // matter.
        EXPECT_EQ(texts, std::vector<QString>(3, u"Page 1 of the report."_s)) << "each PDF read whole";
        // No waiting here: when a whole pass returns, its workers must already be gone.
        EXPECT_EQ(workers(), std::vector<pid_t>()) << "and no worker left after a whole pass";
        // Ending the workers must not end the zygote, and in the round without one none may have
        // come back.
        EXPECT_EQ(test::ArchiveRuntime::serviceZygote(service) != 0, zygote) << "the zygote stays with its service";
    }
}

TEST_F(SemanticPassTest, WhenTheZygoteEndsMidPassWorkersAreStartedAndEveryDocumentIsRead)
{
    constexpr int kDocuments = 5;
    QDir().mkpath(QString::fromStdString(tree.path("Docs")));
    for (int i = 0; i < kDocuments; ++i) {
        const std::string name = "Docs/" + std::to_string(i) + ".pdf";
        ASSERT_TRUE(test::runQuietly({VF_MAKE_DOCUMENTS, "pdf-text", "1", tree.path(name)}));
        touch(name, 1'000'000'000L + i);
    }
    test::ArchiveRuntime runtime;
    const std::string service = runtime.root() + "/vellfiles/archive-service";
    ASSERT_TRUE(startService(service, true));
    auto index = makeIndex(configuration({root()}));
    // Starts as false, so the test also fails if the report that ends the zygote never comes.
    bool ended = false;
    // Ended as the third document comes up: two were forked, the rest go to started workers.
    runTask(index->update([&](const SemanticIndexProgress& p) {
        // Reports come before the reading, so at two processed the third document has not been
        // read yet and meets a service without its zygote.
        if (p.phase == Phase::indexing && p.processed == 2)
            ended = test::ArchiveRuntime::endZygote(service);
    }));
    EXPECT_TRUE(ended);
    const auto texts = runTask(index->perform([](SemanticIndex& i) {
        std::vector<QString> out;
        for (const auto& [path, file] : i.state().files)
            out.push_back(file.chunks.empty() ? QString() : file.chunks.front().text);
        return out;
    }));
    // Every document must have its text: one lost in the change from forked to started workers
    // would show up as an empty string.
    EXPECT_EQ(texts, std::vector<QString>(kDocuments, u"Page 1 of the report."_s));
    EXPECT_EQ(test::ArchiveRuntime::serviceChildren(service), std::vector<pid_t>()) << "no worker left";
    // The zygote stays ended; the rest of the pass does not bring it back.
    EXPECT_EQ(test::ArchiveRuntime::serviceZygote(service), 0);
}

TEST_F(SemanticPassTest, RefreshForgetAndReset)
{
    tree.file("Elsewhere/outside.txt", "outside the roots");
    tree.file("Docs/kept.txt", "kept");
    auto index = makeIndex({root()});
    pass(*index);
    // refresh() takes a document wherever it lies, whereas refreshPlaces() stores nothing for a
    // place outside the roots.
    runTask(index->refresh(URL::fileURL(tree.path("Elsewhere/outside.txt"))));
    EXPECT_EQ(paths(*index).size(), 2u) << "a refreshed document outside the roots is indexed";
    ASSERT_EQ(::unlink(tree.path("Elsewhere/outside.txt").c_str()), 0);
    // The same call serves for removal: when the file is gone, refreshing it drops the record.
    runTask(index->refresh(URL::fileURL(tree.path("Elsewhere/outside.txt"))));
    EXPECT_EQ(paths(*index), std::vector<std::string> {doc("kept.txt")}) << "a gone document loses its record";
    // Forgetting a path that has no record changes nothing.
    runTask(index->forget(URL::fileURL(tree.path("Docs/never.txt"))));
    EXPECT_EQ(paths(*index).size(), 1u);
    // The "./" must not matter: the path is brought to the form of the stored one before the
    // record is looked up.
    runTask(index->forget(URL::fileURL(tree.path("Docs/./kept.txt"))));
    EXPECT_TRUE(paths(*index).empty());

    pass(*index);
    runTask(index->reset());
    EXPECT_TRUE(paths(*index).empty());
    // A reset gives back the vectors' memory as well as the records.
    EXPECT_EQ(runTask(index->perform([](SemanticIndex& i) { return i.vectorStorageBytes(); })), std::pair(std::int64_t(0), std::int64_t(0)));
    EXPECT_EQ(runTask(index->storeSize()), 0);
    // The first report is the scan, so the second one carries the total.
    EXPECT_EQ(pass(*index)[1].total, 1) << "after a reset every document is read again";
}

TEST_F(SemanticPassTest, ThePauseIsLongerInPowerSaver)
{
    EXPECT_EQ(SemanticIndex::pause(std::chrono::milliseconds(15), false), std::chrono::milliseconds(15));
    // Power saving makes the pause four times as long, 15 ms becoming 60.
    EXPECT_EQ(SemanticIndex::pause(std::chrono::milliseconds(15), true), std::chrono::milliseconds(60));
}

TEST_F(SemanticPassTest, StandardRootsAreTheUserFoldersThatAreNeitherHomeNorInsideAnother)
{
    const std::string home = tree.folder("home");
    tree.folder("home/Dokumente");
    tree.folder("home/Dokumente/Schreibtisch");
    tree.folder("home/Downloads");
    tree.file("home/NotAFolder", "x");
    struct Case {
        const char* name;
        std::string dirs;
        std::vector<std::string> roots;
    };
    // Downloads is found in every case without being named in the text, as it has a default and
    // exists in this home. Dokumente is a root only where a line names it. In the first case the
    // desktop is dropped because home has no Desktop folder; the others drop home itself, a folder
    // inside another root, a folder above home and a plain file.
    const std::vector<Case> cases = {
        {"localised names", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n",
         {home + "/Dokumente", home + "/Downloads"}},
        {"the desktop reset to home", "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         {home + "/Dokumente", home + "/Downloads"}},
        {"a root inside another", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Dokumente/Schreibtisch\"\n",
         {home + "/Dokumente", home + "/Downloads"}},
        {"a folder above home", "XDG_DOCUMENTS_DIR=\"/\"\n", {home + "/Downloads"}},
        {"a file", "XDG_DOCUMENTS_DIR=\"$HOME/NotAFolder\"\n", {home + "/Downloads"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> roots;
        // parse() gets the text and the home folder as arguments, so the settings of the user
        // running the test play no part.
        for (const URL& url : SemanticIndex::standardRoots(UserFolders::parse(c.dirs, home)))
            roots.push_back(url.path());
        EXPECT_EQ(roots, c.roots) << c.name;
    }
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// A name that is not UTF-8 would be stored as another name and read again at every start.
TEST_F(SemanticPassTest, DocumentsWhosePathIsNotUtf8ArePassedOver)
{
    // The byte E9 followed by a dot is not valid UTF-8. The file does exist on disk under that
    // name, as Linux file names are plain bytes.
    tree.file("Docs/caf\xE9.txt", "coffee notes");
    tree.file("Docs/tea.txt", "tea notes");
    const SemanticIndex::Scan scan = SemanticIndex::scanSync(configuration({root()}));
    ASSERT_EQ(scan.found.size(), 1u);
    EXPECT_TRUE(scan.found.contains(doc("tea.txt")));
}

// Without a key (no Secret Service) nothing is written, never unsealed, and the changes wait.
TEST_F(SemanticPassTest, WithoutAKeyNothingIsSaved)
{
    tree.file("Docs/a.txt", "text");
    const URL folder = URL::fileURL(tree.path("keyless"), true);
    // The context gets an empty optional in place of a key and a folder of its own, apart from the
    // fixture's store.
    SemanticIndex::Configuration keyless(
        {root()}, std::make_shared<SecureStorage::Context>(folder, folder.appendingPathComponent("Caches", true),
                                                           std::optional<SecureStorage::Key>()));
    // This configuration isn't made by configuration(), so the pause has to be removed here.
    keyless.throttle = std::chrono::milliseconds(0);
    auto index = makeIndex(keyless);
    // The pass itself must end normally: a missing key keeps it from saving, not from indexing.
    pass(*index);
    EXPECT_EQ(runTask(index->storeSize()), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.path("keyless/semantic/index.sealed"))));
    // The one record stored still counts as unsaved, where a pass with a key would have brought
    // the counter back to 0.
    EXPECT_EQ(runTask(index->perform([](SemanticIndex& i) { return i.state().unsavedChanges; })), 1);
}

} // namespace
} // namespace vf
