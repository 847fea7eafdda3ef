/*
 * Runs metadata searches over real files and compares the names they find. The file-based tests
 * create files with command-line tools, parse a query text, and let the search walk the folder
 * itself, so no index has to exist. The remaining tests go one level lower: they call the probe
 * with made-up candidates to check limits, deadlines and cancelling, read facts through a cache,
 * and check which kinds of file get opened.
 */
#include "Index/SpotlightQuery.h"
#include "Search/SpotlightSearch.h"
#include "Tags/TagStore.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Gives the name in the byte encoding of the file system, as command lines and system calls need
// it.
std::string pathOf(const QTemporaryDir& dir, const char* name)
{
    return QFile::encodeName(dir.filePath(QString::fromUtf8(name))).toStdString();
}

// Needs at least the program's name, since front() is used in the message. A failing program ends
// this helper but not the calling test, which carries on and reports its own mismatches.
void run(std::vector<std::string> arguments)
{
    const test::ProgramRun done = test::runProgram(arguments, std::string());
    ASSERT_EQ(done.status, 0) << arguments.front() << ": " << done.output;
}

// The names a metadata search of the text finds below the folder, walked directly.
std::vector<std::string> found(const QString& text, const std::string& folder)
{
    const std::optional<SpotlightQuery> query = SpotlightQuery::parse(text);
    EXPECT_TRUE(query) << text.toStdString();
    if (!query)
        return {};
    // Stands in for the source of candidates with a direct walk. `scope` is dereferenced
    // unchecked, which relies on run() handing on the folder it is given below.
    SpotlightSearch::Candidates walked = [](std::optional<URL> scope, CancelToken token)
        -> QCoro::Task<std::optional<std::vector<MetadataCandidate>>> {
        co_return SpotlightSearch::walk(scope->path(), token);
    };
    const std::optional<SpotlightSearch::Result> result = test::runTask(
        SpotlightSearch::run(query->predicate(), URL::fileURL(std::string_view(folder), true), walked), 60s);
    EXPECT_TRUE(result);
    std::vector<std::string> names;
    if (result) {
        for (const URL& url : result->urls)
            names.push_back(url.lastPathComponent());
        // The total counts matches and `urls` holds those returned; equal numbers mean that no
        // limit cut the list.
        EXPECT_EQ(result->total, std::int64_t(names.size()));
        EXPECT_FALSE(result->timedOut);
    }
    // Sorted so that the expected lists do not depend on the order in which the folder is walked.
    std::sort(names.begin(), names.end());
    return names;
}

class SpotlightSearchFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh folder. A failed assertion in SetUp keeps the test body from
        // running.
        dir.emplace();
        ASSERT_TRUE(dir->isValid());
        root = QFile::encodeName(dir->path()).toStdString();
    }
    std::optional<QTemporaryDir> dir;
    std::string root;
};

TEST_F(SpotlightSearchFiles, TagsFromTheMirrorAndFromTheProgramsOwnWriter)
{
    const std::string byTool = pathOf(*dir, "by tool.txt");
    const std::string byUs = pathOf(*dir, "by us.txt");
    const std::string other = pathOf(*dir, "other.txt");
    // Opening for writing creates the empty file, and the temporary QFile closes it at once.
    for (const std::string& path : {byTool, byUs, other})
        QFile(QFile::decodeName(path.c_str())).open(QIODevice::WriteOnly);
    // Two ways of writing the same kind of tag: here a comma-separated text set by a tool, below
    // the bytes that TagStore encodes under its own attribute. The search has to find both.
    run({"setfattr", "-n", "user.xdg.tags", "-v", "Red,Work", byTool});
    const TagStore::Tags tags {{QStringLiteral("red"), 6}};
    const QByteArray encoded = TagStore::encode(tags);
    ASSERT_EQ(::setxattr(byUs.c_str(), TagStore::attribute, encoded.data(), std::size_t(encoded.size()), 0), 0);
    run({"setfattr", "-n", "user.xdg.tags", "-v", "Blue", other});

    // "red" also finds the tag written as "Red", so case does not count. The third file has a tag
    // too, which shows that the value is compared and not just the presence of a tag.
    EXPECT_EQ(found(QStringLiteral("tag:red"), root), (std::vector<std::string> {"by tool.txt", "by us.txt"}));
    EXPECT_EQ(found(QStringLiteral("tag:Work"), root), (std::vector<std::string> {"by tool.txt"}));
    // All three terms must hold: "by us.txt" has the tag and the extension, but not "tool" in its
    // name.
    EXPECT_EQ(found(QStringLiteral("tag:Red ext:txt tool"), root), (std::vector<std::string> {"by tool.txt"}));
}

TEST_F(SpotlightSearchFiles, DownloadOriginSavedByCurl)
{
    QTemporaryDir served;
    // The content does not matter, so an empty file will do where /etc/hostname cannot be copied.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/etc/hostname"), served.filePath(QStringLiteral("page.txt")))
                || QFile(served.filePath(QStringLiteral("page.txt"))).open(QIODevice::WriteOnly));
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free port, which the server then prints. Unbuffered output
    // (-u) makes that line arrive at once instead of staying in Python's buffer.
    server.start(QStringLiteral("python3"), {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                             QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                             QStringLiteral("-d"), served.path()});
    ASSERT_TRUE(server.waitForStarted());
    QString port;
    static const QRegularExpression serving(QStringLiteral("port (\\d+)"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // peek() leaves the output in place, so a line that arrives in pieces is matched as a
            // whole at a later look.
            server.waitForReadyRead(50);
            const auto match = serving.match(QString::fromUtf8(server.peek(4096)));
            port = match.captured(1);
            return match.hasMatch();
        },
        10s));
    const std::string downloaded = pathOf(*dir, "page.txt");
    // With --xattr, curl stores the address it downloaded from in an extended attribute of the
    // file, and the search reads it from there.
    run({"curl", "-s", "--xattr", "-o", downloaded, "http://127.0.0.1:" + port.toStdString() + "/page.txt"});
    // The address is already stored with the file, so the search does not need the server.
    server.kill();
    server.waitForFinished();
    // A file without an origin, which the source query must leave out.
    QFile(QFile::decodeName(pathOf(*dir, "local.txt").c_str())).open(QIODevice::WriteOnly);

    EXPECT_EQ(found(QStringLiteral("source:127.0.0.1"), root), (std::vector<std::string> {"page.txt"}));
    EXPECT_EQ(found(QStringLiteral("from:example.com"), root), std::vector<std::string>());
}

TEST_F(SpotlightSearchFiles, FactsReadFromPicturesDocumentsAndSound)
{
    const std::string photo = pathOf(*dir, "photo.jpg");
    run({"convert", "-size", "64x48", "xc:red", photo});
    run({"exiftool", "-q", "-Make=Google", "-Model=Pixel 8", "-overwrite_original", photo});
    // The same size as photo.jpg but without camera data, so it must turn up for the height query
    // and not for the camera ones.
    run({"convert", "-size", "64x48", "xc:blue", pathOf(*dir, "plain.jpg")});
    run({"convert", "-size", "1920x1080", "xc:white", pathOf(*dir, "wide.png")});
    run({"convert", "-size", "1280x720", "xc:white", pathOf(*dir, "narrow.png")});
    {
        // Twelve showpage operators make twelve pages, enough for "pages:>10". The block closes
        // the file, and so writes out its buffer, before gs reads it.
        QFile pages(QFile::decodeName(pathOf(*dir, "pages.ps").c_str()));
        ASSERT_TRUE(pages.open(QIODevice::WriteOnly));
        for (int i = 0; i < 12; ++i)
            pages.write("showpage\n");
    }
    // The pdfmark sets the author in the document information, which "author:Ada" looks for.
    run({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pathOf(*dir, "long.pdf"), "-c",
         "[ /Author (Ada Lovelace) /DOCINFO pdfmark", "-f", pathOf(*dir, "pages.ps")});
    run({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pathOf(*dir, "short.pdf"), "-c",
         "showpage"});
    // The two sounds last 5 and 12 seconds, one on either side of the 10 seconds in the duration
    // query, and differ in artist as well.
    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=5", "-metadata",
         "artist=choir", pathOf(*dir, "hymn.mp3")});
    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=12", "-metadata",
         "artist=band", pathOf(*dir, "long.mp3")});
    // A FIFO named like a song: a probe that opened it for reading would wait for ever.
    ASSERT_EQ(::mkfifo(pathOf(*dir, "song.mp3").c_str(), 0600), 0);

    // The lists are complete, so an extra file fails a case too. wide.png is exactly 1920 wide and
    // shows that >= includes the limit; its height of 1080 keeps it out of "height:<1000", which
    // takes 720, 48 and 48. The last two texts are plain phrases that must parse to the same kind
    // of conditions.
    const std::pair<const char*, std::vector<std::string>> cases[] {
        {"camera:Pixel", {"photo.jpg"}},
        {"device:google", {"photo.jpg"}},
        {"width:>=1920px", {"wide.png"}},
        {"height:<1000", {"narrow.png", "photo.jpg", "plain.jpg"}},
        {"pages:>10", {"long.pdf"}},
        {"author:Ada", {"long.pdf"}},
        {"artist:choir", {"hymn.mp3"}},
        {"duration:<10s", {"hymn.mp3"}},
        {"songs by band", {"long.mp3"}},
        {"documents with more than 10 pages", {"long.pdf"}},
    };
    for (const auto& [text, names] : cases)
        EXPECT_EQ(found(QString::fromUtf8(text), root), names) << text;
}

// Candidates that are only names: each probe reads its name and nothing else.
std::vector<MetadataCandidate> named(int count)
{
    std::vector<MetadataCandidate> made;
    // The last number falls from `count` to 1, so the list is already in descending order of it.
    for (int i = 0; i < count; ++i)
        made.push_back({"/nowhere/report " + std::to_string(i) + ".txt", false, 1, std::uint32_t(count - i)});
    return made;
}

TEST(SpotlightSearch, LimitsTotalsAndTimeOuts)
{
    // The names contain "report" in lower case, so the upper-case text matches all 10,000
    // candidates when case is ignored.
    const MetadataPredicate predicate = MetadataPredicate::compare(
        {QStringLiteral("kMDItemFSName"), MetadataPredicate::Operator::contains, QStringLiteral("REPORT"), true});
    const auto later = std::chrono::steady_clock::now() + 1h;
    const std::vector<MetadataCandidate> candidates = named(10'000);

    // A limit of 0 returns no URLs but still counts every match.
    const SpotlightSearch::Result none = SpotlightSearch::probe(predicate, candidates, 0, later, {}, nullptr);
    EXPECT_TRUE(none.urls.empty());
    EXPECT_EQ(none.total, 10'000);
    EXPECT_FALSE(none.timedOut);

    const SpotlightSearch::Result some = SpotlightSearch::probe(predicate, candidates, 3, later, {}, nullptr);
    ASSERT_EQ(some.urls.size(), 3u);
    EXPECT_EQ(some.urls[0].path(), "/nowhere/report 0.txt");   // candidate order, newest first
    EXPECT_EQ(some.total, 10'000);

    // A clock that moves a millisecond at each look: 0.2 s runs out after 200 candidates.
    const auto start = std::chrono::steady_clock::time_point();
    // Shared, so copies of the clock advance the same counter, and atomic, so it stays correct if
    // it is read from several threads. fetch_add returns the old value: the first look gives 0 ms
    // and the 201st gives 200 ms.
    auto ticks = std::make_shared<std::atomic<int>>(0);
    const SpotlightSearch::Clock clock = [start, ticks] { return start + std::chrono::milliseconds(ticks->fetch_add(1)); };
    const SpotlightSearch::Result cut
        = SpotlightSearch::probe(predicate, candidates, 1000, start + 200ms, {}, nullptr, clock);
    EXPECT_TRUE(cut.timedOut);
    EXPECT_EQ(cut.total, 200);
    // The limit of 1000 lies above the 200 matches, so it was the deadline that ended the run, and
    // what was found until then is kept.
    EXPECT_EQ(std::int64_t(cut.urls.size()), cut.total);

    // Cancelled before the probe starts: nothing is counted, and the result does not pass for a
    // time-out.
    CancelSource cancelled;
    cancelled.cancel();
    const SpotlightSearch::Result stopped
        = SpotlightSearch::probe(predicate, candidates, 1000, later, cancelled.token(), nullptr);
    EXPECT_EQ(stopped.total, 0);
    EXPECT_FALSE(stopped.timedOut);
}

TEST(SpotlightSearch, CachedFactsFollowTheFile)
{
    QTemporaryDir dir;
    const std::string path = pathOf(dir, "a.txt");
    QFile(QFile::decodeName(path.c_str())).open(QIODevice::WriteOnly);
    run({"setfattr", "-n", "user.xdg.origin.url", "-v", "https://first.example/a", path});
    MetadataCache cache;
    const MetadataCandidate candidate {path, false, 0, 0};
    const QString origin = QStringLiteral("kMDItemWhereFroms");
    // Builds a new MetadataFacts at each call, so a value can carry over from one read to the next
    // through the cache alone.
    auto read = [&] { return MetadataFacts(candidate, &cache).value(origin); };
    EXPECT_EQ(read(), (MetadataPredicate::Values {QStringLiteral("https://first.example/a")}));
    // The same file unchanged answers from the cache, even though the attribute is now different.
    run({"setfattr", "-n", "user.xdg.origin.url", "-v", "https://second.example/a", path});
    // Setting an extended attribute changes neither the size nor the modification time of the
    // file.
    EXPECT_EQ(read(), (MetadataPredicate::Values {QStringLiteral("https://first.example/a")}));
    // Written to (a new size and time): read again.
    QFile file(QFile::decodeName(path.c_str()));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    EXPECT_EQ(read(), (MetadataPredicate::Values {QStringLiteral("https://second.example/a")}));
    // One entry for each state of the file: the one from before the append is still there beside
    // the new one.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(SpotlightSearch, OnlyRegularFilesAreOpened)
{
    QTemporaryDir dir;
    const std::string file = pathOf(dir, "f");
    QFile(QFile::decodeName(file.c_str())).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink(file.c_str(), pathOf(dir, "link").c_str()), 0);
    ASSERT_EQ(::mkfifo(pathOf(dir, "fifo").c_str(), 0600), 0);
    // The link leads to "f", which does open by its own name, so it is the link itself that is
    // refused. The FIFO has no writer, and an ordinary blocking open for reading would hang on it.
    const std::pair<const char*, bool> cases[] {{"f", true}, {"link", false}, {"fifo", false}, {"missing", false}};
    for (const auto& [name, opens] : cases) {
        const int fd = MetadataFacts::openRegular(pathOf(dir, name));
        EXPECT_EQ(fd >= 0, opens) << name;
        if (fd >= 0)
            ::close(fd);
    }
}

} // namespace
} // namespace vf
