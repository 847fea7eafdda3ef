/*
 * Checks what the transfer queue hands to a job factory put in place of its own, and what it does
 * with the job that comes back. A test calls one of the enqueue forms; the factory stores the
 * request, makes a fake job and returns it with a callback that starts it. The tests then compare
 * the stored requests, the made jobs and the list length noted at each start. These records live
 * as long as the test and grow with each enqueue, so a loop over rows has to empty the requests
 * before its next row.
 */
#include "QueueFixture.h"

#include "FileOps/CreatedFolders.h"
#include "Platform/UndoManager.h"

#include "TestSupport/FakeCopyProvider.h"

namespace vf::test {
namespace {

using Request = TransferQueue::TransferRequest;

// Copy and move jobs made by a factory of the test's own: the requests show the queue's rules,
// and the made jobs stand in for copy and move jobs in the list. "/copy" is a read-only copy.
class QueueFactoryTest : public QueueFixture {
protected:
    // Built on the fixture's own preferences, so a preference that a test changes through `prefs`
    // also decides the defaults of this queue.
    TransferQueue served{prefs, *log, CopyProviders({std::make_shared<FakeCopyProvider>("/copy")}, nullptr)};
    std::vector<Request> requests;
    std::vector<std::shared_ptr<FakeJob>> made;
    // How many jobs the queue listed when each made job was started.
    std::vector<std::size_t> listedAtStart;

    QueueFactoryTest()
    {
        // The job and its start are returned apart: the fake stays queued until the queue calls
        // the callback. That is what lets a test tell the listing of a job from its start.
        served.setJobFactory([this](Request request, TransferQueue& queue) {
            EXPECT_EQ(&queue, &served);
            requests.push_back(std::move(request));
            auto job = std::make_shared<FakeJob>();
            job->shownKind = QueueJob::Kind::transfer;
            job->current = TransferState::queued;
            made.push_back(job);
            return TransferQueue::MadeJob{job, [this, job] {
                                              // Read inside the start callback, so a count that
                                              // includes the job itself proves it was listed
                                              // before it was started.
                                              listedAtStart.push_back(served.jobs().size());
                                              job->current = TransferState::running;
                                          }};
        });
    }

    static TransferMove move(const char* from, const char* to) { return {URL::fileURL(from), URL::fileURL(to)}; }
    // Reduces moves to pairs of path strings, so a comparison covers the paths and the order of
    // the moves and nothing else.
    static std::vector<std::pair<std::string, std::string>> paths(const std::vector<TransferMove>& moves)
    {
        std::vector<std::pair<std::string, std::string>> all;
        for (const TransferMove& each : moves)
            all.emplace_back(each.from.path(), each.to.path());
        return all;
    }
};

// The read-only rules come before the destination is worked out. In the second row the move into
// "/copy" is dropped first, so the destination is "/e", the parent of the first move left, and not
// "/copy". In the first row a single source inside "/copy" turns the whole job into a copy, "/s/b"
// included, because a request has one mode for all its moves.
TEST_F(QueueFactoryTest, TheFactoryGetsMovesModeAndDestinationAfterTheQueuesRules)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The first fields are what the caller passes; those starting with `made` are what the factory
    // must then see.
    struct Row {
        const char* name;
        std::vector<TransferMove> moves;
        std::optional<URL> destination;
        TransferMode mode;
        TransferMode madeMode;
        Pairs madeMoves;
        std::string madeDestination;
    };
    const Row rows[] = {
        {"a move out of a read-only copy copies",
         {move("/copy/a", "/d/a"), move("/s/b", "/d/b")}, std::nullopt, TransferMode::move, TransferMode::copy,
         {{"/copy/a", "/d/a"}, {"/s/b", "/d/b"}}, "/d"},
        {"a move into a read-only copy is dropped",
         {move("/s/a", "/copy/a"), move("/s/b", "/e/b")}, std::nullopt, TransferMode::move, TransferMode::move,
         {{"/s/b", "/e/b"}}, "/e"},
        {"every move dropped and no destination: the root",
         {move("/s/a", "/copy/a")}, std::nullopt, TransferMode::copy, TransferMode::copy, {}, "/"},
        {"a given destination is kept",
         {move("/s/a", "/d/a")}, URL::fileURL("/given", true), TransferMode::copy, TransferMode::copy,
         {{"/s/a", "/d/a"}}, "/given"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        requests.clear();
        const auto job = served.enqueue(row.moves, row.destination, row.mode, TransferEngine::Options{}, nullptr,
                                        ConflictResolver::keepBoth);
        // A job of another kind than TransferJob is listed, but not handed back as one.
        EXPECT_EQ(job, nullptr);
        // Has to stop the test on failure, since the lines after it index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].mode, row.madeMode);
        EXPECT_EQ(paths(requests[0].moves), row.madeMoves);
        EXPECT_EQ(requests[0].destination.path(), row.madeDestination);
    }

    // Items into a folder: every path lexically standardised, each item under its own name.
    requests.clear();
    // Traced: "." is dropped and "b/.." cancels out, so the source becomes "/a/c/x"; the folder
    // becomes "/d/e", and the last name of the source is put under it, giving "/d/e/x".
    served.enqueue({URL::fileURL("/a/./b/../c/x")}, URL::fileURL("/d/./e", true), TransferMode::copy,
                   TransferEngine::Options{}, nullptr, ConflictResolver::keepBoth);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(paths(requests[0].moves), (Pairs{{"/a/c/x", "/d/e/x"}}));
    EXPECT_EQ(requests[0].destination.path(), "/d/e");
    // Neither was passed, so these are the defaults: history is logged and no action name is set.
    EXPECT_TRUE(requests[0].logHistory);
    EXPECT_FALSE(requests[0].actionName);
}

TEST_F(QueueFactoryTest, WhatTheCallerGivesReachesTheFactoryUnchanged)
{
    // `clone` and the history flag are given as false where the other tests see true by default,
    // so a request filled from the defaults would fail here.
    auto folders = CreatedFolders::create({URL::fileURL("/d/made", true)});
    // Keyed by the path of the source, the same one as in the move below.
    const TransferJob::Expected expected{{"/s/a", FileIdentity{}}};
    UndoManager undo;
    TransferEngine::Options options;
    options.verify = true;
    options.clone = false;
    served.enqueue({move("/s/a", "/d/a")}, std::nullopt, TransferMode::move, options, &undo,
                   ConflictResolver::replace, false, QStringLiteral("Put Back"), {}, folders, expected);
    ASSERT_EQ(requests.size(), 1u);
    const Request& request = requests[0];
    EXPECT_EQ(request.undo, &undo);
    EXPECT_TRUE(request.options.verify);
    EXPECT_FALSE(request.options.clone);
    EXPECT_FALSE(request.logHistory);
    EXPECT_EQ(request.actionName, QStringLiteral("Put Back"));
    // Compares the pointers, so a new record with equal content would not pass.
    EXPECT_EQ(request.containers, folders);
    EXPECT_EQ(request.expected.size(), 1u);
    EXPECT_TRUE(request.expected.contains("/s/a"));
    // The resolver handed on is the caller's: it answers replace without asking.
    const ConflictResolution answer =
        runTask(request.conflicts.resolve(TransferConflict{TransferMode::move, URL::fileURL("/s/a"),
                                                           URL::fileURL("/d/a"), 1}));
    EXPECT_EQ(answer.decision, ConflictDecision::replace);
}

// A record passed in wins over the list of folders: in the last row the request holds only
// "/d/shared", and "/d/one" and "/d/two" are not added to it. With no record the queue makes one,
// empty if no folders were given, so a job has a record in every row.
TEST_F(QueueFactoryTest, TheJobSharesTheCallersRecordOfFoldersOrGetsOneOfTheFoldersGiven)
{
    const std::vector<URL> given{URL::fileURL("/d/one", true), URL::fileURL("/d/two", true)};
    auto shared = CreatedFolders::create({URL::fileURL("/d/shared", true)});
    struct Row {
        const char* name;
        std::vector<URL> containers;
        std::shared_ptr<CreatedFolders> ownership;
        std::vector<URL> recorded;
    };
    const Row rows[] = {
        {"neither: an empty record", {}, nullptr, {}},
        {"the folders given: a new record of them", given, nullptr, given},
        {"a record given: shared, whatever the folders", given, shared, {URL::fileURL("/d/shared", true)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        requests.clear();
        served.enqueue({move("/s/a", "/d/a")}, std::nullopt, TransferMode::copy, std::nullopt, nullptr,
                       ConflictResolver::keepBoth, true, std::nullopt, row.containers, row.ownership);
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_TRUE(requests[0].containers);
        EXPECT_EQ(requests[0].containers->urls(), row.recorded);
        // Equal content is not enough here: what the job adds later must show in the caller's
        // record, so it has to be the same object.
        if (row.ownership) {
            EXPECT_EQ(requests[0].containers, row.ownership);
        }
    }
}

TEST_F(QueueFactoryTest, AMadeJobIsListedThenStartedAnnouncedAndSampled)
{
    int changes = 0;
    served.onChange = [&] { ++changes; };
    // A fixed clock makes the sample time predictable: a made job must be sampled with exactly
    // this value.
    served.setUptime([] { return 42.0; });
    served.enqueue({move("/s/a", "/d/a")}, std::nullopt, TransferMode::copy, std::nullopt, nullptr,
                   ConflictResolver::keepBoth);
    served.enqueue({move("/s/b", "/d/b")}, std::nullopt, TransferMode::copy, std::nullopt, nullptr,
                   ConflictResolver::keepBoth);
    ASSERT_EQ(made.size(), 2u);
    // The first start sees one listed job and the second sees two, so each was already in the list
    // when it started.
    EXPECT_EQ(listedAtStart, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(served.jobs().size(), 2u);
    EXPECT_EQ(served.jobs()[1].get(), made[1].get());
    EXPECT_TRUE(served.hasActiveJobs());
    // Each fake reports 25 of 100, so the two together give 50 of 200.
    EXPECT_EQ(served.overallProgress(), 0.25);
    // Announced on the next turn, not from within the enqueue; the ticker samples the running jobs.
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(waitUntil([&] { return !made[0]->samples.empty() && !made[1]->samples.empty(); }));
    EXPECT_GE(changes, 1);
    EXPECT_EQ(made[0]->samples.front(), 42.0);

    // A made job reports its end to the queue as a copy or move job does.
    for (const auto& job : made) {
        // The state is set before the report, so that the queue finds no active job when it is
        // asked next.
        job->current = TransferState::finished;
        served.jobDidFinish(job.get());
    }
    EXPECT_FALSE(served.hasActiveJobs());
    // The ticker stops by itself after the last active job has ended, though not necessarily
    // within the call that reports the end, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !served.isTicking(); }));
}

// A flag passed with the items beats the preference for that job alone; without one the preference
// decides. In the third row the preference is on but the flag says false, so the job does not
// verify, while defaultOptions() still does.
TEST_F(QueueFactoryTest, WithoutOptionsTheDefaultsTakeVerificationFromThePreferences)
{
    struct Row {
        bool preference;
        std::optional<bool> verify;   // the items form's flag
        bool verifies;
    };
    const Row rows[] = {{true, std::nullopt, true}, {false, std::nullopt, false}, {true, false, false},
                        {false, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "preference " << row.preference << ", flag "
                                        << (row.verify ? int(*row.verify) : -1));
        prefs.setVerifyCopies(row.preference);
        EXPECT_EQ(served.defaultOptions().verify, row.preference);
        requests.clear();
        served.enqueue({URL::fileURL("/s/a")}, URL::fileURL("/d", true), TransferMode::copy, row.verify, nullptr,
                       ConflictResolver::keepBoth);
        if (!row.verify) {
            // The explicit moves without options take the same defaults.
            served.enqueue({move("/s/a", "/d/a")}, std::nullopt, TransferMode::copy, std::nullopt, nullptr,
                           ConflictResolver::keepBoth);
        }
        // A row without a flag enqueues twice, once in each form, and both requests must carry the
        // same options.
        ASSERT_EQ(requests.size(), row.verify ? 1u : 2u);
        for (const Request& request : requests) {
            EXPECT_EQ(request.options.verify, row.verifies);
            EXPECT_TRUE(request.options.clone);
            EXPECT_FALSE(request.options.sanitizeCopy);
            EXPECT_FALSE(request.options.sanitizationBoundary);
        }
    }
}

} // namespace
} // namespace vf::test
