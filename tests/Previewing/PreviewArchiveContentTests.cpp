/*
 * Checks how archive members are copied out for preview, drag and export, with a scripted listing
 * and a fake stream in place of a real archive reader. Selecting a member leads to the fixture's
 * copy function, which streams the member's name as its bytes on a thread of its own. A gate can
 * hold that stream halfway, so a test can select, export or close while a copy is under way.
 * Results are judged by the lease, the ready names and the number of entries in the previews and
 * clipboard folders.
 */
#include "Copies/CopyProviders.h"
#include "Files/FileReadSource.h"
#include "Model/FileEntry.h"
#include "Platform/Error.h"
#include "Previewing/PreviewArchiveAccess.h"
#include "Previewing/PreviewArchiveContent.h"
#include "Previewing/PreviewCommandTarget.h"
#include "Previewing/PreviewSession.h"
#include "Support/OwnThread.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <sys/stat.h>

namespace vf {
namespace {

using Lease = PreviewArchiveLease;
using LeaseRef = std::shared_ptr<Lease>;

// A folder that does not exist yet sets the error and counts as 0, so tests can poll it before
// anything has been written.
std::size_t countIn(const std::string& folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         ++it)
        ++count;
    return count;
}

// A gate a member's stream waits at, halfway, until the test opens it.
struct Gate {
    // The promise can be answered only once, but the shared future stays ready from then on, so
    // every later copy of the same member passes straight through. It is declared first because
    // the future is made from it.
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
};

// An archive listed by a scripted reader; members are streamed by a fake stream that writes
// their name, stopping halfway at the member's gate when it has one.
class ArchiveContentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string caches = test::realFolder(tree.folder("caches")).path();
        ::chmod(caches.c_str(), 0700);
        copies = CopyProviders({}, nullptr, URL::fileURL(caches + "/Clipboard.noindex", true));
        // The fixture only names this folder and does not create it; tests count what appears in
        // it.
        previews = caches + "/Previews.noindex";
        clipboard = caches + "/Clipboard.noindex";
        archive = tree.file("a.zip", "listed by the script");
        // The arguments are ignored, so the archive file need not be a real archive. The listed
        // sizes match what the stream writes: "a.txt" is 5 bytes, "page.png" is 8.
        auto reader = [](PreviewArchiveAccess::Source, std::optional<Lease::Path>, bool, std::optional<QString>,
                         CancelToken) -> QCoro::Task<PreviewArchiveAccess::Records> {
            co_return PreviewArchiveAccess::Records {
                {{"a.txt"}, 1, 5, {}, std::nullopt},
                {{"b.txt"}, 1, 5, {}, std::nullopt},
                {{"page.png"}, 1, 8, {}, std::nullopt},
            };
        };
        // The map of gates goes in by reference, so a gate that a test adds after SetUp is still
        // found when a copy starts.
        access = std::make_shared<PreviewArchiveAccess>(reader, [this](PreviewArchiveAccess::Source source, Lease::Path member,
                                                                       URL base, std::optional<QString> password,
                                                                       bool cached, CancelToken token) {
            return copy(std::move(source), std::move(member), std::move(base), std::move(password), cached,
                        std::move(token), gates);
        });
        session = std::make_unique<PreviewSession>(PreviewSession::ListingFunction {}, PreviewSession::IsPlaceholder {},
                                                   access);
        session->show(*FileEntry::fromURL(URL::fileURL(archive)), false, {});
        // The listing arrives through the event loop; before it does, looking an item up by name
        // would give null.
        ASSERT_TRUE(test::waitUntil([&] { return session->roots().size() == 3; }));
        content = std::make_unique<PreviewArchiveContent>(copies);
        content->onReady = [this](const PreviewItem& item, const LeaseRef&) { ready.push_back(item.name()); };
    }

    static QCoro::Task<LeaseRef> copy(PreviewArchiveAccess::Source source, Lease::Path member, URL base,
                                      std::optional<QString> password, bool cached, CancelToken token,
                                      std::map<QString, std::shared_ptr<Gate>>& gates)
    {
        // Looked up before the work moves to its thread, which then shares ownership of the gate
        // and never touches the map. A gate added after this point does not hold this copy.
        const std::shared_ptr<Gate> gate = gates.contains(member.back()) ? gates.at(member.back()) : nullptr;
        auto work = [source, member, base, password, cached, token, gate] {
            std::pair<LeaseRef, std::exception_ptr> made;
            // Writes two bytes, waits, then writes the rest: "a." and then "txt" for "a.txt".
            // Names must therefore have at least two bytes.
            Lease::Copy stream = [gate](const FileReadSource&, const Lease::Path& path, const std::optional<QString>&,
                                        const Lease::Open& open, const CancelToken& token) {
                const std::string bytes = path.back().toStdString();
                const Lease::Writer writer = open(std::int64_t(bytes.size()));
                writer(bytes.data(), 2);
                if (gate)
                    gate->wait.wait();
                // Cancellation is checked only after the gate, so a cancelled copy keeps its
                // partial output until the test opens the gate.
                token.throwIfCancelled();
                writer(bytes.data() + 2, bytes.size() - 2);
            };
            try {
                made.first = Lease::stream(member, base, *source, password, cached, stream, token);
            } catch (...) {
                // The error travels back as a value and is thrown again in the coroutine, once the
                // thread's work is done.
                made.second = std::current_exception();
            }
            return made;
        };
        auto [lease, error] = co_await OwnThread::run(std::move(work));
        if (error)
            std::rethrow_exception(error);
        co_return lease;
    }

    std::shared_ptr<PreviewItem> item(const QString& name) const
    {
        for (const auto& root : session->roots()) {
            if (root->name() == name)
                return root;
        }
        return nullptr;
    }

    void select(const QString& name)
    {
        // The session must change first, since the content is handed the session and not the item.
        session->select(item(name));
        content->select(*session);
    }

    // Members are destroyed in reverse order, so the content and session go before the gates their
    // copy function refers to, and the temporary tree goes last.
    test::TempTree tree;
    CopyProviders copies;
    std::string previews;
    std::string clipboard;
    std::string archive;
    std::map<QString, std::shared_ptr<Gate>> gates;
    std::shared_ptr<PreviewArchiveAccess> access;
    std::unique_ptr<PreviewSession> session;
    std::unique_ptr<PreviewArchiveContent> content;
    std::vector<QString> ready;
};

TEST_F(ArchiveContentFixture, OnlyTheLastChosenMemberIsShownAndTheOthersFolderGoes)
{
    gates["a.txt"] = std::make_shared<Gate>();
    select("a.txt");
    ASSERT_TRUE(test::waitUntil([&] { return countIn(previews) == 1; })) << "A's lease is being written";
    // B has no gate, so it finishes while A is still held; the two then have an entry each until
    // A's copy ends.
    select("b.txt");
    ASSERT_TRUE(test::waitUntil([&] { return content->lease() != nullptr; }));
    gates["a.txt"]->opened.set_value();
    EXPECT_TRUE(test::waitUntil([&] { return countIn(previews) == 1; })) << "A's folder went";
    // Gives a late callback for A the chance to run, so that the list of ready names would show
    // it.
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_EQ(ready, std::vector<QString>{"b.txt"});
    EXPECT_TRUE(content->lease()->url().path().ends_with("/b.txt"));
    EXPECT_FALSE(content->error());
    EXPECT_FALSE(content->isLoading());
}

TEST_F(ArchiveContentFixture, OnlyAPictureMemberIsHandedToADragAndItStaysAfterwards)
{
    // Every cached member, pictures too, lies under the previews folder.
    for (const QString name : {"a.txt", "page.png"}) {
        SCOPED_TRACE(name.toStdString());
        select(name);
        ASSERT_TRUE(test::waitUntil([&] { return content->lease() != nullptr; }));
        EXPECT_TRUE(content->lease()->url().path().starts_with(previews + "/"));
    }
    select("a.txt");
    ASSERT_TRUE(test::waitUntil([&] { return content->lease() != nullptr; }));
    EXPECT_EQ(content->draggedPage(*item("a.txt"), *session), std::nullopt);
    select("page.png");
    ASSERT_TRUE(test::waitUntil([&] { return content->lease() != nullptr; }));
    EXPECT_EQ(content->draggedPage(*item("a.txt"), *session), std::nullopt) << "not the selected item";
    const std::optional<URL> page = content->draggedPage(*item("page.png"), *session);
    ASSERT_TRUE(page);
    // Choosing another member replaces the picture's lease, which is what the dragged file has to
    // survive.
    select("b.txt");
    ASSERT_TRUE(test::waitUntil([&] { return content->lease() != nullptr; }));
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_TRUE(std::filesystem::exists(page->path())) << "a dragged page outlives its lease";
}

TEST_F(ArchiveContentFixture, ClosingDuringAnExportNeverCompletesItAndRemovesThePartialLease)
{
    gates["a.txt"] = std::make_shared<Gate>();
    // Only the session selects here, so no preview copy starts and the export is the one copy held
    // at the gate.
    session->select(item("a.txt"));
    const std::shared_ptr<const PreviewCommandTarget> target = PreviewCommandTarget::make(*session);
    ASSERT_TRUE(target);
    bool completed = false;
    content->exportMember(target, *session, [&](const LeaseRef&) { completed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return countIn(clipboard) == 1; })) << "exports go to the clipboard staging folder";
    content->close();
    // Opened only after closing, so the stream finds the cancellation at its check instead of
    // finishing first.
    gates["a.txt"]->opened.set_value();
    EXPECT_TRUE(test::waitUntil([&] { return countIn(clipboard) == 0; }));
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_FALSE(completed);
}

TEST_F(ArchiveContentFixture, AnExportWaitsForThePreviewItStoppedAndBecomesTheShownLease)
{
    gates["a.txt"] = std::make_shared<Gate>();
    select("a.txt");
    ASSERT_TRUE(test::waitUntil([&] { return countIn(previews) == 1; }));
    LeaseRef exported;
    content->exportMember(PreviewCommandTarget::make(*session), *session, [&](const LeaseRef& lease) { exported = lease; });
    // Lets queued work run while the preview is still held, so an export that did not wait would
    // already have made its folder.
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_EQ(countIn(clipboard), 0u) << "the export waits for the stopped preview";
    // One opening serves both copies: the stopped preview wakes and ends, and the export that
    // follows finds the same gate already open.
    gates["a.txt"]->opened.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return exported != nullptr; }));
    EXPECT_EQ(content->lease(), exported);
    EXPECT_TRUE(exported->url().path().starts_with(clipboard + "/"));
    EXPECT_TRUE(test::waitUntil([&] { return countIn(previews) == 0; }));
    EXPECT_FALSE(content->error()) << "the stopped preview is no error";
}

} // namespace
} // namespace vf
