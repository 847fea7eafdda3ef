/*
 * Runs text extraction from the public extractor down to the bytes exchanged with the worker.
 * Documents are generated into a temporary tree and then read in one of three ways: through the
 * extractor, through the client and its service, or by starting the worker program directly with a
 * request on its input and the file on descriptor 3. The service tests first bring the service
 * into a known state, with its zygote running or ended, because that decides whether a reader is
 * forked or started. Tests that need recognition data, Ghostscript or another user skip themselves
 * where those are missing.
 */
#include "AI/TextExtractor.h"
#include "AI/TextWorkerClient.h"
#include "Platform/MessageService.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunQuietly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace vf {
namespace {

// A private runtime folder for the archive service, for every test of this program.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

using namespace std::chrono_literals;
using test::TempTree;
using Source = ExtractedText::Source;

// A document made by the test's own writer; fails the test when it cannot be made.
std::string makeDocument(TempTree& tree, const char* kind, int count, const std::string& name)
{
    const std::string path = tree.path(name);
    // An ASSERT needs a function that returns void, so this only records the failure. The path is
    // returned all the same, and the caller's own checks then run on a file that may not exist.
    EXPECT_TRUE(test::runQuietly({VF_MAKE_DOCUMENTS, kind, std::to_string(count), path})) << kind;
    return path;
}

std::optional<ExtractedText> extractFile(const std::string& path, TextExtractor::Options options = {})
{
    return TextExtractor::extractNow(URL::fileURL(path), options);
}

bool hasLanguageData()
{
    // Data installed under another folder counts as absent, and the recognition tests are then
    // skipped, not failed.
    return ::access("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", R_OK) == 0;
}

TEST(DocumentText, APDFsTextLayerIsReadPageByPageWithinThePageLimit)
{
    TempTree tree;
    const std::string path = makeDocument(tree, "pdf-text", 50, "fifty.pdf");
    const std::optional<ExtractedText> read = extractFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->source, Source::pdf);
    // The page count is that of the whole document, while the text and the page starts stop at the
    // default limit of 30 pages.
    EXPECT_EQ(read->pageCount, 50);
    EXPECT_TRUE(read->truncated);
    EXPECT_EQ(read->title, QStringLiteral("The Quarterly Report"));
    ASSERT_EQ(read->pageStarts.size(), 30u);
    EXPECT_EQ(read->pageStarts.front(), 0);
    EXPECT_TRUE(read->text.startsWith(QStringLiteral("Page 1 of the report.\n\nPage 2 of the report.")));
    // The text stops right after the last page's final character. The worker's own answer still
    // carries the blank line after each page, so the extractor has trimmed it by here.
    EXPECT_TRUE(read->text.endsWith(QStringLiteral("Page 30 of the report."))) << read->text.right(40).toStdString();
    // Each start must belong to the page it opens, not to the one before. Page 1 has 21 characters
    // and two line breaks, so index 1 holds offset 23, and asking for the page there must give 2.
    for (std::size_t i = 1; i < read->pageStarts.size(); ++i)
        EXPECT_EQ(read->page(read->pageStarts[i]), std::int64_t(i + 1));
    EXPECT_EQ(read->page(read->text.indexOf(QStringLiteral("Page 17 "))), 17);

    // A limit equal to the page count cuts nothing off, so the result is not marked as truncated.
    const std::optional<ExtractedText> all = extractFile(path, {.maxPDFPages = 50});
    ASSERT_TRUE(all);
    EXPECT_FALSE(all->truncated);
    EXPECT_EQ(all->pageStarts.size(), 50u);
    // With no page allowed there is no result at all, not an empty text.
    EXPECT_EQ(extractFile(path, {.maxPDFPages = 0}), std::nullopt);
}

TEST(DocumentText, LockedLinkedAndBrokenPDFsGiveNoText)
{
    TempTree tree;
    const std::string plain = makeDocument(tree, "pdf-text", 2, "plain.pdf");
    // Shows that the file can be read as it is, so the refusals of its link and of its size
    // further down have no other cause.
    ASSERT_TRUE(extractFile(plain));
    EXPECT_EQ(extractFile(tree.symlink("x.pdf", plain)), std::nullopt) << "a final link is not followed";
    EXPECT_EQ(extractFile(tree.file("broken.pdf", "%PDF-1.4\nnot really")), std::nullopt);
    // A file above the byte limit is refused as a whole; its first 100 bytes are not tried.
    EXPECT_EQ(extractFile(plain, {.maxFileBytes = 100}), std::nullopt);

    if (!test::runQuietly({"gs", "--version"}))
        GTEST_SKIP() << "Ghostscript is not installed";
    const std::string locked = tree.path("locked.pdf");
    // The copy has a user password, which is needed even to open it, and the extractor is given
    // none.
    ASSERT_TRUE(test::runQuietly({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOwnerPassword=o",
                                  "-sUserPassword=u", "-sOutputFile=" + locked, plain}));
    EXPECT_EQ(extractFile(locked), std::nullopt);
}

TEST(DocumentText, ScannedPagesAreRecognisedOnlyWhenAskedAndOnlyWhenNoPageHasText)
{
    if (!hasLanguageData())
        GTEST_SKIP() << "the recogniser's English data is not installed";
    TempTree tree;
    const std::string scanned = makeDocument(tree, "pdf-scanned", 5, "scanned.pdf");
    EXPECT_EQ(extractFile(scanned), std::nullopt) << "without recognition a scan has no text";

    const std::optional<ExtractedText> read = extractFile(scanned, {.ocr = true, .maxOCRPages = 3});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->source, Source::ocr);
    EXPECT_TRUE(read->truncated);
    EXPECT_EQ(read->pageCount, 5);
    EXPECT_EQ(read->title, QStringLiteral("The Quarterly Report"));
    // Only the three recognised pages have starts, although the page count still reports all five.
    ASSERT_EQ(read->pageStarts.size(), 3u);
    EXPECT_EQ(read->pageStarts[0], 0);
    // Each scanned page shows the same line, so three hits mean that three pages were recognised
    // and none of them twice.
    EXPECT_EQ(read->text.count(QStringLiteral("Scanned invoice number 4711")), 3) << read->text.toStdString();
    EXPECT_EQ(extractFile(scanned, {.ocr = true, .maxOCRPages = 0}), std::nullopt);

    const std::string mixed = makeDocument(tree, "pdf-mixed", 9, "mixed.pdf");
    const std::optional<ExtractedText> layer = extractFile(mixed, {.ocr = true});
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->source, Source::pdf) << "one page with text keeps the scans unread";
    // Nine scans and one page of text make ten pages. The pages without text keep their starts
    // too, so page numbers stay right even though the text is only that of page 1.
    EXPECT_EQ(layer->pageStarts.size(), 10u);
    EXPECT_EQ(layer->text, QStringLiteral("Page 1 of the report."));
}

TEST(DocumentText, PicturesAreRecognisedFromABoundedThumbnailAndHugeOnesAreRefused)
{
    if (!hasLanguageData())
        GTEST_SKIP() << "the recogniser's English data is not installed";
    TempTree tree;
    const std::string picture = makeDocument(tree, "png-text", 1500, "invoice.png");
    EXPECT_EQ(extractFile(picture), std::nullopt) << "recognition is off by default";
    const std::optional<ExtractedText> read = extractFile(picture, {.ocr = true});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->source, Source::ocr);
    EXPECT_EQ(read->text, QStringLiteral("Scanned invoice number 4711"));
    // A picture has no pages, so both the starts and the count are absent, unlike a scanned PDF,
    // which reports them.
    EXPECT_TRUE(read->pageStarts.empty());
    EXPECT_EQ(read->pageCount, std::nullopt);

    const std::string huge = makeDocument(tree, "png-blank", 12'000, "huge.png");
    // The picture is 12,000 pixels on each side, and 12,000 times 12,000 gives the number in the
    // message.
    EXPECT_EQ(TextExtractor::ocrImage(URL::fileURL(huge)), std::nullopt) << "144,000,000 pixels are refused";
    // The same picture gave its text above, so here only the limit of 100 bytes can be the reason
    // for the refusal.
    EXPECT_EQ(TextExtractor::ocrImage(URL::fileURL(picture), 100), std::nullopt) << "larger than the byte limit";
}

// How the service gives a reading its worker: a reader forked by its zygote, or (once the zygote
// ended) a worker program started for it or ahead of it.
enum class Path { forked, started };

// The service beside a worker built with hooks: "%VF-ABORT" makes it abort, "%VF-LOOP" spin,
// "%VF-THREADS" answer its thread limit, "%VF-ADDRESS-SPACE" whether 5 GiB were refused and
// "%VF-FORKED" how it was made. Each test runs through both paths.
class HookedWorker : public ::testing::TestWithParam<Path> {
protected:
    test::ArchiveRuntime m_runtime;   // its own socket: the service started here is the hooked one
    const ReadWorker::Route m_route{ReadWorker::Route::Kind::service, VF_HOOKED_SERVICE};
    TempTree m_tree;
    // Built from the runtime's root, so the runtime must stay declared before it: members are
    // initialised in the order of their declaration.
    const std::string m_socket = m_runtime.root() + "/vellfiles/archive-service";

    // Puts the service into the state the parameter asks for before each test: it waits until the
    // zygote is seen, ends it for the started path, and then has a worker say how it was made.
    // Without that last check a test could pass on the wrong path unnoticed.
    void SetUp() override
    {
        // The first reading starts the service and its zygote.
        ASSERT_TRUE(read(m_tree.file("first.pdf", "%VF-FORKED"), TextWorkerClient::standardLimits()));
        // An answer to the first reading does not prove that the zygote is up, and ending it needs
        // a process to find, hence the wait.
        ASSERT_TRUE(test::waitUntil([&] { return test::ArchiveRuntime::serviceZygote(m_socket) != 0; }, 10s));
        if (GetParam() == Path::started) {
            ASSERT_TRUE(test::ArchiveRuntime::endZygote(m_socket));
        }
        const std::optional<TextFormats::Answer> made
            = read(m_tree.file("made.pdf", "%VF-FORKED"), TextWorkerClient::standardLimits());
        ASSERT_TRUE(made);
        ASSERT_EQ(made->text, GetParam() == Path::forked ? "forked" : "started");
    }

    // Sends one reading through the hooked service with small fixed bounds on characters, pages
    // and bytes. The caller varies only the resource limits and the mode; an empty result means
    // that no answer came back, which differs from an answer without text.
    std::optional<TextFormats::Answer> read(const std::string& path, ArchiveService::Limits limits,
                                            TextFormats::Mode mode = TextFormats::Mode::pdf)
    {
        TextFormats::Request request;
        request.mode = mode;
        request.maxCharacters = 1000;
        request.maxPDFPages = 5;
        request.byteLimit = 1'000'000;
        // Nothing here is about the wall-clock limit (the hung worker ends on its CPU limit): a
        // machine starved of memory took longer than the usual 40 seconds for a plain reading.
        return TextWorkerClient::read(URL::fileURL(path), request, m_route, {}, limits, std::chrono::minutes(3));
    }
};

TEST_P(HookedWorker, ADocumentThatCrashesOrHangsTheWorkerOnlyLosesItsText)
{
    const std::string good = makeDocument(m_tree, "pdf-text", 1, "good.pdf");
    // Kept for comparison: the same file is read again after the crashes, and the two answers must
    // be equal in every part.
    const std::optional<TextFormats::Answer> before = read(good, TextWorkerClient::standardLimits());
    ASSERT_TRUE(before && before->hasText);

    ArchiveService::Limits oneSecond;
    // The spinning worker ends only when its CPU time is used up, so one second keeps the test
    // short.
    oneSecond.cpu = std::chrono::seconds(1);
    oneSecond.memory = TextWorkerClient::memoryLimit;
    // A worker that dies gives no answer at all, so the result is empty instead of an answer whose
    // text is missing.
    EXPECT_EQ(read(m_tree.file("abort.pdf", "%VF-ABORT"), oneSecond), std::nullopt);
    EXPECT_EQ(read(m_tree.file("loop.pdf", "%VF-LOOP"), oneSecond), std::nullopt);
    // A word-processing document is read under the same limit.
    EXPECT_EQ(read(m_tree.file("loop.rtf", "%VF-LOOP"), oneSecond, TextFormats::Mode::rtf), std::nullopt);

    const std::optional<TextFormats::Answer> after = read(good, TextWorkerClient::standardLimits());
    ASSERT_TRUE(after);
    EXPECT_EQ(after, before) << "the program and the service go on as before";
}

TEST_P(HookedWorker, TheWorkerRunsWithOneRecogniserThreadAndABoundedAddressSpace)
{
    const std::optional<TextFormats::Answer> threads
        = read(m_tree.file("threads.pdf", "%VF-THREADS"), TextWorkerClient::standardLimits());
    ASSERT_TRUE(threads);
    EXPECT_EQ(threads->text, "1");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Skipping returns from the test here, after the thread limit has been checked, so sanitizer
    // builds still cover the first half.
    GTEST_SKIP() << "sanitizer builds reserve more address space than the limit allows";
#endif
    const std::optional<TextFormats::Answer> space
        = read(m_tree.file("space.pdf", "%VF-ADDRESS-SPACE"), TextWorkerClient::standardLimits());
    ASSERT_TRUE(space);
    EXPECT_EQ(space->text, "refused");
}

// The worker is started ahead with nothing but the route, before any request exists, so it can
// learn its limits only from the reading that takes it. The first two cases send the same content
// under different limits and must report 1 and 30 CPU seconds.
TEST_P(HookedWorker, AWorkerStartedAheadServesWithTheLimitsOfTheRequestThatTakesIt)
{
    ArchiveService::Limits oneSecond;
    oneSecond.cpu = std::chrono::seconds(1);
    oneSecond.memory = TextWorkerClient::memoryLimit;
    struct Case {
        const char* content;
        ArchiveService::Limits limits;
        const char* text;
    };
    // With a zygote, nothing need wait ahead: the reading is forked when it comes.
    const std::size_t waiting = GetParam() == Path::started ? 1 : 0;
    for (const Case& c : {Case{"%VF-CPU-LIMIT", oneSecond, "1"},
                          Case{"%VF-CPU-LIMIT", TextWorkerClient::standardLimits(), "30"},
                          Case{"%VF-THREADS", TextWorkerClient::standardLimits(), "1"}}) {
        SCOPED_TRACE(c.content);
        // Made anew for each case and let go at the end of the round, so a worker from one case
        // cannot be counted in the next.
        const TextWorkerClient::Ahead ahead = TextWorkerClient::Ahead::start(m_route);
        ASSERT_TRUE(test::waitUntil([&] { return test::ArchiveRuntime::serviceChildren(m_socket).size() == waiting; }, 10s));
        // Holds on both paths: with a zygote this is true although the service has no child
        // waiting.
        EXPECT_TRUE(ahead.waiting());
        const std::optional<TextFormats::Answer> answer = read(m_tree.file("hook.pdf", c.content), c.limits);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->text, c.text);
        EXPECT_FALSE(ahead.waiting()) << "the reading took the worker started ahead";
    }
}

// The nice value and I/O priority class of a running process.
std::pair<int, long> priorities(pid_t pid)
{
    // Read whole by hand: the stream library throws when the process ends while it is read.
    std::string line(4096, '\0');
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::read(fd, line.data(), line.size());
    if (fd >= 0)
        ::close(fd);
    // A failed open or read counts as zero bytes. The line is then empty, no parenthesis is found,
    // and the caller gets -1 for both values instead of an exception.
    line.resize(std::size_t(std::max<ssize_t>(got, 0)));
    // The program's name stands in parentheses and may itself hold spaces and parentheses, so
    // fields can be counted only after the last one. In "12 (a b) c) S 1" the first ")" would cut
    // the name in two.
    const std::size_t name = line.rfind(')');
    if (name == std::string::npos)
        return {-1, -1};
    std::istringstream fields(line.substr(name + 1));
    std::string field;
    // The nice value is the 19th field, the 17th after the name.
    for (int i = 0; i < 17 && fields >> field; ++i) {
    }
    constexpr int kWhoProcess = 1;
    // The C library has no wrapper for this call, so it is made by number.
    const long io = ::syscall(SYS_ioprio_get, kWhoProcess, int(pid));
    // The class sits above the low 13 bits, which hold the level within the class. The idle class,
    // 3, is stored as 24576, and shifting that right by 13 gives 3 again.
    return {std::atoi(field.c_str()), io < 0 ? -1 : io >> 13};
}

// A thread lowers itself, or does not, and then asks for a reading, while the test samples the
// worker's priorities from outside. The document that spins keeps the worker alive for its CPU
// second, long enough to be looked at.
TEST_P(HookedWorker, AWorkerTakesTheLoweredPrioritiesOfTheThreadThatAsksForIt)
{
    ArchiveService::Limits oneSecond;
    oneSecond.cpu = std::chrono::seconds(1);
    oneSecond.memory = TextWorkerClient::memoryLimit;
    constexpr long kIdle = 3;
    // Relative to the priorities this test was started with (the service it starts has them).
    const std::pair<int, long> own = priorities(::getpid());
    // Nice values end at 19, and the lowered case adds 5. From 14 that gives 19 exactly; from 15
    // the kernel would stop at 19 and the expected 20 would never appear.
    if (own.first >= 15)
        GTEST_SKIP() << "started at nice " << own.first << ": no room to lower a thread";
    struct Case {
        bool lowered;
        int nice;
    };
    for (const Case& c : {Case{true, own.first + 5}, Case{false, own.first}}) {
        SCOPED_TRACE(c.lowered ? "background" : "foreground");
        const std::string loop = m_tree.file("loop.pdf", "%VF-LOOP");
        // A thread of its own, because an ordinary user cannot raise a priority again once it is
        // lowered. It is joined at the end of each round, so the file name and limits it refers to
        // outlive it, and its reading is over before the next case begins.
        const std::jthread asking([&] {
            if (c.lowered) {
                // On Linux these priorities belong to a single thread, so the thread's own id is
                // passed and the rest of the test program keeps its values.
                const auto thread = id_t(::syscall(SYS_gettid));
                ::setpriority(PRIO_PROCESS, thread, c.nice);
                ::syscall(SYS_ioprio_set, 1, int(thread), kIdle << 13);
            }
            read(loop, oneSecond);
        });
        std::vector<pid_t> workers;
        EXPECT_TRUE(test::waitUntil([&] { return (workers = test::ArchiveRuntime::serviceChildren(m_socket)).size() == 1; }, 10s));
        std::pair<int, long> seen{-1, -1};
        // The check above records a failure but goes on, so the first element is touched only when
        // there is one.
        if (workers.size() == 1) {
            // The service sets one after the other.
            const bool idle = c.lowered || own.second == kIdle;
            // The last sample stays in the variable, so when the wait runs out the checks below
            // report what was really seen.
            test::waitUntil([&] {
                seen = priorities(workers[0]);
                return seen.first == c.nice && (seen.second == kIdle) == idle;
            }, 5s);
            EXPECT_EQ(seen.first, c.nice);
            EXPECT_EQ(seen.second == kIdle, idle);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, HookedWorker, ::testing::Values(Path::forked, Path::started),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             // The name becomes the end of each test's name and may hold only
                             // letters, digits and underscores.
                             return info.param == Path::forked ? "Forked" : "Started";
                         });

// The processes of the service this program's readings go through.
std::vector<pid_t> workers()
{
    return test::ArchiveRuntime::serviceChildren(MessageService::privateFolder().value_or("") + "/archive-service");
}

// A service of the test's own whose zygote ended once it was ready, so that it starts workers.
bool startServiceWithoutZygote(TempTree& tree)
{
    const std::string socket = MessageService::privateFolder().value_or("") + "/archive-service";
    TextFormats::Request request;
    request.byteLimit = 1000;
    // The answer is ignored: the file is no PDF, and the reading is there only to make the service
    // start.
    TextWorkerClient::read(URL::fileURL(tree.file("none.pdf", "no PDF")), request, TextWorkerClient::standardRoute(), {});
    // The zygote is ended only after it has been seen. Callers create their archive runtime before
    // calling this, so the service belongs to that test.
    return test::waitUntil([&] { return test::ArchiveRuntime::serviceZygote(socket) != 0; }, 10s)
        && test::ArchiveRuntime::endZygote(socket);
}

TEST(TextWorkerAhead, TheNextReadingTakesTheWorkerStartedAheadAndReadsAlike)
{
    test::ArchiveRuntime runtime;
    TempTree tree;
    ASSERT_TRUE(startServiceWithoutZygote(tree));
    const std::string path = makeDocument(tree, "pdf-text", 3, "three.pdf");
    TextFormats::Request request;
    request.maxCharacters = 10'000;
    request.maxPDFPages = 30;
    request.byteLimit = 10'000'000;
    const auto readNow = [&] {
        return TextWorkerClient::read(URL::fileURL(path), request, TextWorkerClient::standardRoute(), {});
    };
    // The yardstick: no worker waits yet, so this reading gets one started for it. The later
    // reading by the waiting worker must give an equal answer.
    const std::optional<TextFormats::Answer> started = readNow();
    ASSERT_TRUE(started && started->hasText);

    const TextWorkerClient::Ahead ahead = TextWorkerClient::Ahead::start(TextWorkerClient::standardRoute());
    ASSERT_TRUE(test::waitUntil([] { return workers().size() == 1; }, 10s)) << "a worker waits ahead";
    EXPECT_TRUE(ahead.waiting());
    EXPECT_EQ(readNow(), started);
    EXPECT_FALSE(ahead.waiting()) << "the reading took it";
    // Checked without waiting: the worker must already be gone when the reading returns.
    EXPECT_EQ(workers(), std::vector<pid_t>()) << "and no worker is left";
}

TEST(TextWorkerAhead, AWorkerNoReadingTookIsStoppedAndReapedWhenLetGo)
{
    test::ArchiveRuntime runtime;
    TempTree tree;
    ASSERT_TRUE(startServiceWithoutZygote(tree));
    // Declared outside the block, because the process number is needed after the handle that owned
    // the worker has been destroyed.
    std::vector<pid_t> waiting;
    {
        // The block's end destroys the handle with its worker unused, and that is what must stop
        // the process.
        const TextWorkerClient::Ahead ahead = TextWorkerClient::Ahead::start(TextWorkerClient::standardRoute());
        ASSERT_TRUE(test::waitUntil([&] { return (waiting = workers()).size() == 1; }, 10s));
    }
    // Reaped, not only ended: a process that was not waited for still answers signal 0.
    EXPECT_TRUE(test::waitUntil([&] { return workers().empty() && ::kill(waiting[0], 0) != 0; }, 10s));
}

// What a reader inherits from the zygote: forking is safe only while the zygote runs no other
// thread, and a reader must hold no descriptor a worker would not have.
TEST(TextWorkerZygote, RunsOneThreadAndHoldsOnlyItsSocketAndTheNullDevice)
{
    test::ArchiveRuntime runtime;
    TempTree tree;
    const std::string socket = MessageService::privateFolder().value_or("") + "/archive-service";
    TextFormats::Request request;
    request.byteLimit = 1000;
    TextWorkerClient::read(URL::fileURL(tree.file("none.pdf", "no PDF")), request, TextWorkerClient::standardRoute(), {});
    ASSERT_TRUE(test::waitUntil([&] { return test::ArchiveRuntime::serviceZygote(socket) != 0; }, 10s));
    const std::string process = "/proc/" + std::to_string(test::ArchiveRuntime::serviceZygote(socket));
    std::vector<std::string> threads;
    // The kernel lists one entry here for each thread of the process.
    for (const auto& entry : std::filesystem::directory_iterator(process + "/task"))
        threads.push_back(entry.path().filename());
    EXPECT_EQ(threads.size(), 1u);
    std::map<int, std::string> descriptors;
    // Each entry is named after the descriptor's number and links to what it refers to; a socket
    // shows as "socket:" followed by its inode.
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd"))
        descriptors[std::stoi(entry.path().filename())] = std::filesystem::read_symlink(entry.path()).string();
    // The exact count rules out any further descriptor. It must come before the lookups by number,
    // which add an empty entry to the map when a number is missing.
    ASSERT_EQ(descriptors.size(), 3u);
    EXPECT_TRUE(descriptors[0].starts_with("socket:")) << descriptors[0];
    EXPECT_EQ(descriptors[1], "/dev/null");
    EXPECT_EQ(descriptors[2], "/dev/null");
}

// The choice follows from the file's name and the options alone: the test creates none of these
// files. The ending counts in either case of letters, and a picture goes to the worker only when
// recognition is asked for.
TEST(DocumentText, PDFsWordProcessingDocumentsAndRecognisedPicturesGoToTheWorker)
{
    struct Case {
        const char* name;
        bool ocr;
        bool worker;
    };
    for (const Case& c : {Case{"a.pdf", false, true}, Case{"b.PDF", false, true}, Case{"c.png", false, false},
                          Case{"c.png", true, true}, Case{"d.txt", true, false}, Case{"e.html", true, false},
                          Case{"f.md", true, false}, Case{"g.rtf", false, true}, Case{"h.docx", false, true},
                          Case{"i.odt", false, true}, Case{"j.xml", false, false}, Case{"k.rtfd", false, true},
                          Case{"l.doc", false, false}, Case{"noextension", true, false}}) {
        TextExtractor::Options options;
        options.ocr = c.ocr;
        EXPECT_EQ(TextExtractor::readsWithWorker(URL::fileURL(std::string("/docs/") + c.name), options), c.worker)
            << c.name << " ocr " << c.ocr;
    }
}

// The worker run directly, with the request on its input and the file on descriptor 3.
test::ProgramRun runWorker(const std::vector<std::string>& command, const TextFormats::Request& request,
                           const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened gives a default run, and no worker is started.
    if (file < 0)
        return {};
    test::ProgramRun run = test::runProgram(command, TextFormats::encodeRequest(request), file);
    ::close(file);
    return run;
}

TEST(TextWorker, RefusesToRunUnconfined)
{
    // The launcher makes the confinement impossible, and the worker must then leave with 47, the
    // status kept for that. The empty output shows that it gave no answer before giving up.
    const test::ProgramRun refused = test::runProgram({VF_REFUSING_LAUNCHER, VF_TEXT_WORKER});
    EXPECT_EQ(refused.status, 47);
    EXPECT_EQ(refused.output, "");
}

TEST(TextWorker, ReadsAPDFFromItsDescriptorAsRootAndAsAnUnprivilegedUser)
{
    TempTree tree;
    const std::string path = makeDocument(tree, "pdf-text", 3, "three.pdf");
    TextFormats::Request request;
    request.maxCharacters = 10'000;
    request.maxPDFPages = 2;
    request.byteLimit = 10'000'000;
    std::vector<std::vector<std::string>> commands = {{VF_TEXT_WORKER}};
    // Only root may switch to another user, so for anyone else the plain command is the single
    // case. The worker must be confined and read alike with and without root's rights.
    if (::geteuid() == 0)
        commands.push_back({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VF_TEXT_WORKER});
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const test::ProgramRun run = runWorker(command, request, path);
        // By convention 126 means that a command could not be run and 127 that it was not found,
        // so neither says anything about the worker.
        if (run.status == 126 || run.status == 127)
            GTEST_SKIP() << "the worker cannot be run as another user here";
        ASSERT_EQ(run.status, 0);
        const std::optional<TextFormats::Answer> answer = TextFormats::decodeAnswer(run.output);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->hasText);
        EXPECT_FALSE(answer->recognised);
        EXPECT_TRUE(answer->truncated);
        EXPECT_EQ(answer->pageCount, 3);
        // The second page begins after the 21 characters of the first and its two line breaks, at
        // 23.
        EXPECT_EQ(answer->pageStarts, (std::vector<std::int64_t>{0, 23}));
        EXPECT_EQ(answer->text, "Page 1 of the report.\n\nPage 2 of the report.\n\n");
    }
}

// Word-processing documents and the parts of packages are parsed in the confined worker; what
// the readers refuse (a tag of 300,000 attributes, refused before any parse) is no text, and the
// worker still answers at once.
TEST(TextWorker, ReadsWordProcessingDocumentsAndPackagePartsConfined)
{
    TempTree tree;
    const std::string word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    const std::string document = "<w:document xmlns:w=\"" + word + "\"><w:body><w:p><w:r><w:t>Docx text</w:t></w:r>"
                                 "</w:p></w:body></w:document>";
    const std::string core = "<cp:coreProperties xmlns:cp=\"urn:c\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                             "<dc:title>Docx title</dc:title></cp:coreProperties>";
    const std::string content = "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
                                "<text:p>ODT text</text:p></office:text></office:body></office:document-content>";
    std::string bomb = document;
    std::string attributes;
    for (int i = 0; i < 300'000; ++i)
        attributes += " a" + std::to_string(i) + "=\"1\"";
    // Four characters into "<w:p>" is just before its closing bracket, so the attributes land
    // inside the tag. Their names all differ, so the XML stays well formed and only their number
    // can be the reason for a refusal.
    bomb.insert(bomb.find("<w:p>") + 4, attributes);
    using Mode = TextFormats::Mode;
    const struct {
        const char* name;
        Mode mode;
        std::string file;
        // No value here means that the worker must refuse the document; an empty text would be
        // something else.
        std::optional<std::string> text;
        std::optional<std::string> title;
    } cases[] = {
        {"RTF", Mode::rtf, "{\\rtf1\\ansi RTF text\\par}", "RTF text\n", std::nullopt},
        {"Word XML", Mode::wordML,
         "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"><w:body><w:p><w:r>"
         "<w:t>WordML text</w:t></w:r></w:p></w:body></w:wordDocument>",
         "WordML text\n", std::nullopt},
        {"docx parts", Mode::officeOpenXML, TextFormats::encodeParts({document, core}), "Docx text\n", "Docx title"},
        {"odt part", Mode::openDocumentText, TextFormats::encodeParts({content, std::nullopt}), "ODT text\n",
         std::nullopt},
        {"an attribute bomb", Mode::officeOpenXML, TextFormats::encodeParts({bomb, core}), std::nullopt, std::nullopt},
        {"parts cut short", Mode::officeOpenXML, TextFormats::encodeParts({document, core}).substr(0, 40),
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFormats::Request request;
        request.mode = c.mode;
        request.maxCharacters = 1000;
        // The large document has at most 12 bytes for each attribute, about 3.6 million in all, so
        // it stays below this limit and is not refused for its size.
        request.byteLimit = 10'000'000;
        const test::ProgramRun run = runWorker({VF_TEXT_WORKER}, request, tree.file("document", c.file));
        // Holds for the refused documents too: a refusal is a complete answer without text, not a
        // failed run.
        ASSERT_EQ(run.status, 0);
        const std::optional<TextFormats::Answer> answer = TextFormats::decodeAnswer(run.output);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->hasText, c.text.has_value());
        EXPECT_EQ(answer->text, c.text.value_or(""));
        // The document with too many attributes comes with an intact title part, yet no title is
        // expected either: a refusal drops the whole answer.
        EXPECT_EQ(answer->title, c.title);
        EXPECT_FALSE(answer->recognised);
    }
}

TEST(TextFormats, PackagePartsAndDocumentRequestsKeepTheirBytesAndRefuseWhatTheyCannotBe)
{
    // The pairs cover a second part that is absent and one that is present but empty, which must
    // stay distinct. The text with a zero byte is given its length, as it would otherwise end at
    // that byte.
    for (const TextFormats::Parts& parts : {TextFormats::Parts{"main", std::nullopt}, TextFormats::Parts{"", ""},
                                            TextFormats::Parts{std::string("a\0b", 3), "meta"}}) {
        const std::string encoded = TextFormats::encodeParts(parts);
        EXPECT_EQ(TextFormats::decodeParts(encoded), parts);
        EXPECT_EQ(TextFormats::decodeParts(encoded + "x"), std::nullopt) << "trailing bytes";
        EXPECT_EQ(TextFormats::decodeParts(encoded.substr(0, encoded.size() - 1)), std::nullopt) << "cut short";
    }
    EXPECT_EQ(TextFormats::decodeParts("TXA1"), std::nullopt);
    using Mode = TextFormats::Mode;
    for (const Mode mode : {Mode::pdf, Mode::image, Mode::rtf, Mode::wordML, Mode::officeOpenXML, Mode::openDocumentText}) {
        TextFormats::Request request;
        request.mode = mode;
        request.maxCharacters = 7;
        request.byteLimit = 9;
        EXPECT_EQ(TextFormats::decodeRequest(TextFormats::encodeRequest(request)), request) << int(mode);
        request.ocr = true;
        const bool recognisable = mode == Mode::pdf || mode == Mode::image;
        // Recognition makes sense only for PDFs and pictures. For the other modes the decoder
        // refuses the whole request instead of dropping the flag.
        EXPECT_EQ(TextFormats::decodeRequest(TextFormats::encodeRequest(request)).has_value(), recognisable) << int(mode);
    }
    std::string unknown = TextFormats::encodeRequest({});
    // Changing this one byte to a value that is no mode must be enough to have the whole request
    // refused.
    unknown[4] = 6;
    EXPECT_EQ(TextFormats::decodeRequest(unknown), std::nullopt);
}

TEST(TextWorker, ReadsNoMoreThanItsByteLimitFromTheDescriptor)
{
    TempTree tree;
    const std::string path = makeDocument(tree, "pdf-text", 1, "one.pdf");
    const auto size = std::uint64_t(std::filesystem::file_size(path));
    struct Case {
        std::uint64_t limit;
        bool hasText;
    };
    // A file exactly as large as the limit is read, and one byte less is already too little. The
    // file is then refused as a whole, never read in part, and the worker still ends with status
    // 0.
    for (const Case& c : {Case{size, true}, Case{size - 1, false}, Case{0, false}}) {
        TextFormats::Request request;
        request.maxCharacters = 1000;
        request.maxPDFPages = 1;
        request.byteLimit = c.limit;
        const test::ProgramRun run = runWorker({VF_TEXT_WORKER}, request, path);
        ASSERT_EQ(run.status, 0) << c.limit;
        const std::optional<TextFormats::Answer> answer = TextFormats::decodeAnswer(run.output);
        ASSERT_TRUE(answer) << c.limit;
        EXPECT_EQ(answer->hasText, c.hasText) << c.limit;
    }
    // A pipe has no end to measure: it is not read at all.
    int pipe[2];
    // The writing end is closed at once, so the worker could not hang on this pipe even if it
    // tried to read it.
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[1]);
    TextFormats::Request request;
    request.byteLimit = 1000;
    const test::ProgramRun run = test::runProgram({VF_TEXT_WORKER}, TextFormats::encodeRequest(request), pipe[0]);
    ::close(pipe[0]);
    ASSERT_EQ(run.status, 0);
    // The expected answer is a default one: the worker finishes normally and reports that there is
    // no text.
    EXPECT_EQ(TextFormats::decodeAnswer(run.output), TextFormats::Answer());
}

TEST(TextWorker, AnswersAreBelievedOnlyWhenWhole)
{
    TextFormats::Answer answer;
    answer.hasText = true;
    answer.truncated = true;
    answer.pageCount = 4;
    answer.title = "T";
    answer.pageStarts = {0, 7};
    answer.text = "one\n\ntwo";
    const std::string encoded = TextFormats::encodeAnswer(answer);
    EXPECT_EQ(TextFormats::decodeAnswer(encoded), answer);
    // Tries each shorter length, from nothing to all but the last byte. A worker that dies while
    // writing leaves such a beginning, and it must not pass for a shorter document.
    for (std::size_t cut = 0; cut < encoded.size(); ++cut)
        EXPECT_EQ(TextFormats::decodeAnswer(encoded.substr(0, cut)), std::nullopt) << cut;
    EXPECT_EQ(TextFormats::decodeAnswer(encoded + "x"), std::nullopt);

    TextFormats::Request request;
    request.mode = TextFormats::Mode::image;
    request.ocr = true;
    request.byteLimit = 99;
    // The untouched request must decode first, so that the refusal below can come only from the
    // changed byte.
    EXPECT_EQ(TextFormats::decodeRequest(TextFormats::encodeRequest(request)), request);
    std::string unknownMode = TextFormats::encodeRequest(request);
    unknownMode[4] = 7;
    EXPECT_EQ(TextFormats::decodeRequest(unknownMode), std::nullopt);
}

} // namespace
} // namespace vf
