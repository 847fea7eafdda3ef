/*
 * Checks how archives are listed, surveyed and read member by member. Most cases build an archive
 * with command line tools in a temporary folder, open it as a FileReadSource and pass it to
 * ArchiveReader. Some go one level lower: they encode an ArchiveService::Request, send it through
 * ReadWorker and decode the answer, which shows them the worker's own status. A listing's end
 * tells whether it is complete, cut at the entry limit or stopped by an error code, so it is
 * checked besides the records. The last test needs no archive and uses threads to check how
 * ArchiveReadAllowance hands out its slots.
 */
#include "AppleDouble.h"
#include "ArchiveClient/ReadWorker.h"
#include "Archives/ArchiveReadAllowance.h"
#include "Archives/ArchiveReader.h"
#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace vf {
namespace {

using namespace std::chrono_literals;
using Code = ArchiveReadError::Code;

// Registered during static initialization, before the tests run; GoogleTest owns the environment.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

// Archives made by the real tools in a folder of the test; "src" holds the file "é.txt".
class RealArchives : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.file("src/é.txt", "hello");
        tree.folder("out");
    }

    // Runs a command line in the test folder with a UTF-8 locale for the tools.
    bool make(const std::string& script)
    {
        return test::shell("cd '" + tree.root() + "' && export LC_ALL=C.UTF-8 && " + script);
    }

    ArchiveReadListing list(const std::string& name)
    {
        const FileReadSource source(URL::fileURL(tree.path(name)));
        return ArchiveReader::list(source, 30s, {});
    }

    test::TempTree tree;
};

// Wraps a code in the type of a listing's end, so that the two compare with ==.
ArchiveReadListing::End stopped(Code code) { return code; }

TEST_F(RealArchives, EveryFormatListsItsNamesWhole)
{
    // Archives made from "." may also hold a record for the folder itself, those made from the
    // file's name do not; both kinds must come out as one record of 5 bytes, the length of
    // "hello".
    const std::pair<const char*, const char*> archives[] = {
        {"a.tar", "bsdtar -cf a.tar --format pax -C src ."},
        {"a.zip", "bsdtar -cf a.zip --format zip -C src ."},
        {"a.7z", "cd src && 7zz a -bd -bso0 ../a.7z é.txt"},
        {"a.cpio", "bsdtar -cf a.cpio --format newc -C src é.txt"},
        {"a.iso", "bsdtar -cf a.iso --format iso9660 -C src ."},
        {"a.a", "bsdtar -cf a.a --format ar -C src é.txt"},
        {"b.zip", "cd src && zip -q ../b.zip é.txt"},
    };
    for (const auto& [name, script] : archives) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(make(script));
        const ArchiveReadListing listing = list(name);
        EXPECT_EQ(listing.end, ArchiveReadListing::End(ArchiveReadListing::Complete{}));
        ASSERT_EQ(listing.records.size(), 1u) << "the folder record \"./\" is left out";
        EXPECT_EQ(listing.records[0].path, QStringList{QStringLiteral("é.txt")});
        EXPECT_EQ(listing.records[0].kind, 1);
        EXPECT_EQ(listing.records[0].size, 5);
    }
}

TEST_F(RealArchives, AnEmptyArchiveIsCompleteWithoutRecords)
{
    ASSERT_TRUE(make("bsdtar -cf empty.tar -T /dev/null"));
    const ArchiveReadListing listing = list("empty.tar");
    EXPECT_EQ(listing.end, ArchiveReadListing::End(ArchiveReadListing::Complete{}));
    EXPECT_TRUE(listing.records.empty());
}

TEST_F(RealArchives, FiftyThousandEntriesAreTheMost)
{
    // The names come from list files and not from the folder, so the folder adds no entry and the
    // counts are exact. %g prints up to six digits in full, so 50001 does not turn into an
    // exponent form.
    ASSERT_TRUE(make("mkdir many && cd many && seq -f f%g 50001 | xargs touch && seq -f f%g 50000 > ../50000 "
                     "&& seq -f f%g 50001 > ../50001 && bsdtar -cf ../50000.tar -T ../50000 "
                     "&& bsdtar -cf ../50001.tar -T ../50001"));
    const ArchiveReadListing complete = list("50000.tar");
    EXPECT_EQ(complete.end, ArchiveReadListing::End(ArchiveReadListing::Complete{}));
    EXPECT_EQ(complete.records.size(), 50'000u);
    const ArchiveReadListing more = list("50001.tar");
    // One entry too many does not spoil the listing: it keeps 50,000 records and says that there
    // are more.
    EXPECT_EQ(more.end, ArchiveReadListing::End(ArchiveReadListing::MoreEntries{}));
    EXPECT_EQ(more.records.size(), 50'000u);
}

TEST_F(RealArchives, HostileNamesStopTheListing)
{
    ASSERT_TRUE(make("printf x > \"out/$(printf '\\351').txt\""));
    // Three ways to get a dangerous name stored as it is: -s rewrites the start to "../../", -P
    // keeps the leading slash, and -spf makes 7zz store the path as given.
    const std::pair<const char*, const char*> archives[] = {
        {"up.tar", "bsdtar -cf up.tar -P -s ',^,../../,' -C src é.txt"},
        {"absolute.tar", "bsdtar -cf absolute.tar -P \"$PWD/src/é.txt\""},
        {"up.zip", "cd src && 7zz a -bd -bso0 -spf ../up.zip ../src/é.txt"},
    };
    for (const auto& [name, script] : archives) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(make(script));
        EXPECT_EQ(list(name).end, stopped(Code::unsafe));
    }
}

// Writes a zip of the given names, each the bytes of its argument, with no UTF-8 flag, as many
// Windows tools do; each member holds its own name.
constexpr const char* rawZip = R"(import os, sys, zipfile
class Raw(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("latin-1"), self.flag_bits & ~0x800
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in sys.argv[2:]:
        z.writestr(Raw(os.fsencode(name).decode("latin-1")), os.fsencode(name))
)";

// A zip's names without the UTF-8 flag are CP437, as the zip format defines, when they are not
// UTF-8 already; members are read by those names.
TEST_F(RealArchives, AZipsNamesWithoutTheUTF8FlagAreReadAsCP437)
{
    tree.file("raw.py", rawZip);
    // "für März.txt", "café/n.txt" and "Θ.txt" in CP437; "é.txt" in UTF-8, also without the flag.
    ASSERT_TRUE(make("mkdir cp && cd cp && printf 1 > \"$(printf 'f\\201r M\\204rz.txt')\" && mkdir \"$(printf 'caf\\202')\""
                     " && printf 2 > \"$(printf 'caf\\202')/n.txt\" && printf 3 > \"$(printf '\\351').txt\""
                     " && LC_ALL=C zip -qr ../zip.zip *"));
    ASSERT_TRUE(make("python3 raw.py python.zip \"$(printf 'f\\201r M\\204rz.txt')\" \"$(printf 'caf\\202')/n.txt\""
                     " \"$(printf '\\351').txt\" é.txt"));
    struct Case {
        const char* archive;
        std::set<QString> names;
        const char* member;
        QByteArray body;
    };
    // zip records the folder "café" as a member of its own, while the Python script writes just
    // the names it is given. A member of python.zip holds the bytes of its stored name, so its
    // body still has \x81 and \x84 although the request uses the decoded name.
    const Case cases[] = {
        {"zip.zip", {"für März.txt", "café", "café/n.txt", "Θ.txt"}, "café/n.txt", "2"},
        {"python.zip", {"für März.txt", "café/n.txt", "Θ.txt", "é.txt"}, "für März.txt", "f\x81r M\x84rz.txt"},
    };
    using Mode = ArchiveService::Request::Mode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const ArchiveReadListing listing = list(c.archive);
        EXPECT_EQ(listing.end, ArchiveReadListing::End(ArchiveReadListing::Complete{}));
        std::set<QString> names;
        for (const ArchiveRecord& record : listing.records)
            names.insert(record.path.join(u'/'));
        EXPECT_EQ(names, c.names);

        const FileReadSource source(URL::fileURL(tree.path(c.archive)));
        const FileDescriptor file = source.open();
        const ArchiveService::Secret none(std::size_t(0));
        // The request carries the decoded name, so the worker has to decode the zip's names in the
        // same way as the listing to find the member. The zero-length secret means no password.
        const auto request = ArchiveService::Request{Mode::extract, false, c.member}.encoded(none);
        const auto [answer, status] = ReadWorker::send(*request, file.get(), 30s, ArchiveService::fileLimit,
                                                       ArchiveService::Worker::archive, {}, {});
        ASSERT_EQ(status, ArchiveService::Status::success);
        const ArchiveReadListing member = ArchiveReader::decode(answer, QString(c.member).split(u'/'), false);
        ASSERT_EQ(member.records.size(), 1u);
        EXPECT_EQ(member.records[0].body, c.body);
    }
}

// Read as CP437, a name may still be no member's name: such a zip stays refused.
TEST_F(RealArchives, ACP437NameThatIsNoSafeNameStillStopsTheListing)
{
    tree.file("raw.py", rawZip);
    // The byte \201 makes each of these names invalid as UTF-8, so CP437 applies. What remains is
    // a control character, a backslash and a ".." component. In control.zip the harmless "ok.txt"
    // does not rescue the listing.
    const std::pair<const char*, const char*> archives[] = {
        {"control.zip", "python3 raw.py control.zip ok.txt \"$(printf 'f\\201r\\001.txt')\""},
        {"backslash.zip", "python3 raw.py backslash.zip \"$(printf 'f\\201r\\\\x.txt')\""},
        {"up.zip", "python3 raw.py up.zip \"$(printf '../f\\201r.txt')\""},
    };
    for (const auto& [name, script] : archives) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(make(script));
        EXPECT_EQ(list(name).end, stopped(Code::unsafe));
    }
}

TEST_F(RealArchives, AnEncryptedHeaderIsUnsupportedEncryption)
{
    // -mhe=on encrypts the 7z header with the names in it, so here even a listing fails, unlike
    // the encrypted zips below, whose names can be read without a password.
    ASSERT_TRUE(make("cd src && 7zz a -bd -bso0 -psecret -mhe=on ../hidden.7z é.txt"));
    EXPECT_EQ(list("hidden.7z").end, stopped(Code::encryption));
}

// A zip64 archive whose locator says 0 disks: the library would list nothing at all.
TEST_F(RealArchives, AZip64LocatorWithZeroDisksIsReadAsOne)
{
    ASSERT_TRUE(make("cd src && zip -q -fz ../z64.zip é.txt"));
    std::fstream zip(tree.path("z64.zip"), std::ios::in | std::ios::out | std::ios::binary);
    // A zip without a comment ends with a 22-byte end record, and the 20-byte zip64 locator lies
    // right before it. The field starts 16 bytes into the locator: -22 - 20 + 16 is 26 bytes
    // before the end.
    zip.seekg(-22 - 20 + 16, std::ios::end);   // the locator's total of disks
    char disks[4];
    zip.read(disks, 4);
    // A little-endian 1. Checking it first makes sure that the patch hits the right field.
    ASSERT_EQ(std::string(disks, 4), std::string("\1\0\0\0", 4)) << "zip wrote a zip64 locator";
    // A file stream needs a seek between reading and writing, and the read has moved the position
    // by 4 bytes.
    zip.seekp(-22 - 20 + 16, std::ios::end);
    zip.write("\0\0\0\0", 4);
    // Closing flushes the patch to disk before list opens the file.
    zip.close();
    const ArchiveReadListing listing = list("z64.zip");
    EXPECT_EQ(listing.end, ArchiveReadListing::End(ArchiveReadListing::Complete{}));
    ASSERT_EQ(listing.records.size(), 1u);
    EXPECT_EQ(listing.records[0].path, QStringList{QStringLiteral("é.txt")});
}

TEST_F(RealArchives, ASurveyCountsASparseFileWhole)
{
    ASSERT_TRUE(make("truncate -s 10G out/big && bsdtar -cJf sparse.tar.xz -C out big"));
    struct stat status;
    ASSERT_EQ(::stat(tree.path("sparse.tar.xz").c_str(), &status), 0);
    EXPECT_LT(status.st_size, 4096) << "the tool stored the holes as holes";
    const FileReadSource source(URL::fileURL(tree.path("sparse.tar.xz")));
    const ArchiveSurvey survey = ArchiveReader::survey(source, 30s, {});
    // This is 10 × 2^30, the size of the file when unpacked and not what the archive stores.
    // Extraction compares such a number with the free space.
    EXPECT_EQ(survey.bytes, 10'737'418'240);
    EXPECT_EQ(survey.entries, 1);
    EXPECT_TRUE(survey.complete);
}

TEST_F(RealArchives, AFileChangedOrMissingIsUnreadable)
{
    EXPECT_THROW(FileReadSource(URL::fileURL(tree.path("missing.zip"))), PosixError);
    ASSERT_TRUE(make("bsdtar -cf a.tar -C src ."));
    // The source must be made before the append: it stands for the file as it was, and the later
    // read notices the difference. Made afterwards, it would match the longer file.
    const FileReadSource source(URL::fileURL(tree.path("a.tar")));
    ASSERT_TRUE(make("echo more >> a.tar"));
    try {
        ArchiveReader::list(source, 30s, {});
        ADD_FAILURE() << "the changed file was read";
    } catch (const ArchiveReadError& e) {
        EXPECT_EQ(e.code, Code::unreadable);
    }
}

// Member requests answered by the worker itself: the records of a member, with their bodies.
TEST_F(RealArchives, TheWorkerSendsMembersWithTheirContents)
{
    tree.file("src/dir/a.txt", "hello");
    tree.file("src/dir/sub/b.txt", "world");
    tree.symlink("src/link", "dir/a.txt");
    // truncate makes the large files as holes, so they cost next to no space. Their sizes exceed
    // what the worker gives out: 61 MiB is too much for extract, 300 MiB for stream.
    ASSERT_TRUE(make("truncate -s 61M src/big61 && truncate -s 300M src/big300 "
                     "&& bsdtar -cf m.tar -C src dir link big61 big300"));
    using Mode = ArchiveService::Request::Mode;
    using Status = ArchiveService::Status;
    struct Case {
        Mode mode;
        bool folder;
        const char* path;
        Status status;
        int records;
    };
    // The folder request yields 4 records: "dir", "dir/a.txt", "dir/sub" and "dir/sub/b.txt". A
    // link asked for as a member is refused and not followed, although its target is in the same
    // archive.
    const Case cases[] = {
        {Mode::extract, false, "dir/a.txt", Status::success, 1},
        {Mode::stream, false, "dir/a.txt", Status::success, 1},
        {Mode::extract, true, "dir", Status::success, 4},
        {Mode::extract, false, "dir/none", Status::missing, 0},
        {Mode::extract, false, "link", Status::unsafe, 0},
        {Mode::extract, false, "big61", Status::limit, 0},
        {Mode::stream, false, "big300", Status::limit, 0},
    };
    const FileReadSource source(URL::fileURL(tree.path("m.tar")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileDescriptor file = source.open();
        const ArchiveService::Secret none(std::size_t(0));
        const auto request = ArchiveService::Request{c.mode, c.folder, c.path}.encoded(none);
        const auto [answer, status] = ReadWorker::send(*request, file.get(), 30s, ArchiveService::fileLimit,
                                                       ArchiveService::Worker::archive, {}, {});
        EXPECT_EQ(status, c.status);
        if (status != Status::success)
            continue;
        const ArchiveReadListing listing = ArchiveReader::decode(answer, QString(c.path).split(u'/'), c.folder);
        EXPECT_EQ(listing.end, ArchiveReadListing::End(ArchiveReadListing::Complete{}));
        ASSERT_EQ(int(listing.records.size()), c.records);
        const ArchiveRecord& first = listing.records.front();
        // A folder's own record comes first, before what it contains.
        EXPECT_EQ(first.path.join(u'/'), c.folder ? "dir" : c.path);
        if (!c.folder) {
            EXPECT_EQ(first.body, QByteArray("hello"));
        }
    }
}

// Members of password-protected zips, classic and AES: read whole or streamed chunk by chunk,
// only with the right password; the listing needs none.
TEST_F(RealArchives, MembersOfAnEncryptedZipNeedItsPassword)
{
    tree.file("src/dir/a.txt", "hello");
    ASSERT_TRUE(make("head -c 200000 /dev/urandom > src/dir/big.bin"
                     " && cd src && zip -q -r -P secret ../classic.zip dir"
                     " && 7zz a -bd -bso0 -tzip -psecret -mem=AES256 ../aes.zip dir"));
    std::ifstream bigFile(tree.path("src/dir/big.bin"), std::ios::binary);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    const std::string big((std::istreambuf_iterator<char>(bigFile)), std::istreambuf_iterator<char>());
    for (const char* name : {"classic.zip", "aes.zip"}) {
        SCOPED_TRACE(name);
        const FileReadSource source(URL::fileURL(tree.path(name)));
        EXPECT_GE(ArchiveReader::records(source, std::nullopt, false, std::nullopt, 30s, {}).size(), 2u);
        // A missing password and a wrong one give the same code.
        for (const std::optional<QString>& wrong : {std::optional<QString>(), std::optional<QString>("nope")}) {
            try {
                ArchiveReader::records(source, QStringList{"dir", "a.txt"}, false, wrong, 30s, {});
                ADD_FAILURE() << "read without the password";
            } catch (const ArchiveReadError& e) {
                EXPECT_EQ(e.code, Code::password);
            }
        }
        const std::vector<ArchiveRecord> folder
            = ArchiveReader::records(source, QStringList{"dir"}, true, QStringLiteral("secret"), 30s, {});
        // The folder's own record has no body; "a.txt" and "big.bin" have one each.
        EXPECT_EQ(std::count_if(folder.begin(), folder.end(), [](const ArchiveRecord& r) { return r.body.has_value(); }), 2);

        std::string streamed;
        std::vector<std::int64_t> announced;
        std::size_t largest = 0;
        // stream first calls this function with the member's size, and the writer it returns then
        // receives the content in pieces. The checks below want one announcement of 200,000,
        // pieces of at most chunkLimit bytes, and the file unchanged when they are joined.
        ArchiveReader::stream(source, {"dir", "big.bin"}, QStringLiteral("secret"), [&](std::int64_t size) {
            announced.push_back(size);
            return [&](const char* bytes, std::size_t count) {
                largest = std::max(largest, count);
                streamed.append(bytes, count);
            };
        }, 30s, {});
        EXPECT_EQ(announced, std::vector<std::int64_t>{std::int64_t(big.size())});
        // EXPECT_EQ would print both 200,000-byte strings on a mismatch.
        EXPECT_TRUE(streamed == big);
        EXPECT_LE(largest, std::size_t(ArchiveService::chunkLimit));
        EXPECT_THROW(ArchiveReader::stream(source, {"dir", "big.bin"}, QStringLiteral("nope"),
                                           [](std::int64_t) { return ArchiveReader::MemberWriter([](const char*, std::size_t) {}); },
                                           30s, {}),
                     ArchiveReadError);
    }
}

TEST_F(RealArchives, CompanionsInAZipAreNoMembersAndAResourceForkNeedsAnExtraction)
{
    tree.file("mac/tagged", "tagged");
    tree.file("mac/forked", "forked");
    tree.file("mac/__MACOSX/._tagged", test::appleDouble("TEXTttxt", {{"org.example.note", "hi"}}, {}));
    tree.file("mac/__MACOSX/._forked", test::appleDouble({}, {}, "RSRC"));
    ASSERT_TRUE(make("cd mac && zip -q -r ../mac.zip tagged forked __MACOSX"));
    std::set<QString> listed;
    // The loop binds to a data member of the returned listing, which keeps that temporary alive
    // until the loop ends.
    for (const ArchiveRecord& record : list("mac.zip").records)
        listed.insert(record.path.join(u'/'));
    EXPECT_EQ(listed, (std::set<QString>{"tagged", "forked"}));

    using Status = ArchiveService::Status;
    // Finder info and attributes do not stand in the way of reading a member; a resource fork
    // does, since the body alone would leave it out.
    const std::pair<const char*, Status> members[] = {{"tagged", Status::success}, {"forked", Status::needsExtraction}};
    const FileReadSource source(URL::fileURL(tree.path("mac.zip")));
    for (const auto& [path, expected] : members) {
        SCOPED_TRACE(path);
        const FileDescriptor file = source.open();
        const ArchiveService::Secret none(std::size_t(0));
        const auto request = ArchiveService::Request{ArchiveService::Request::Mode::extract, false, path}.encoded(none);
        const auto [answer, status] = ReadWorker::send(*request, file.get(), 30s, ArchiveService::fileLimit,
                                                       ArchiveService::Worker::archive, {}, {});
        EXPECT_EQ(status, expected);
    }
}

TEST(ArchiveReadAllowance, ATwoSlotClassMakesTheThirdWaitButNotAnotherClass)
{
    ArchiveReadAllowance listings, surveys;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    listings.enter(a);
    listings.enter(b);
    // Thrown at once although both slots are taken: a second enter with the same id neither waits
    // nor counts as another holder.
    EXPECT_THROW(listings.enter(a), Cancelled) << "an id enters once";
    CancelSource cancelThird;
    auto third = std::async(std::launch::async, [&] { listings.enter(c, cancelThird.token()); });
    // Waits until the thread is in the queue; without this the timeout check could pass merely
    // because the thread had not started.
    while (listings.waitingCount() == 0)
        std::this_thread::yield();
    EXPECT_EQ(third.wait_for(0s), std::future_status::timeout);
    surveys.enter(QUuid::createUuid());   // another class does not wait
    cancelThird.cancel();
    // Cancelling ends the wait with an exception, which the future carries over to this thread.
    EXPECT_THROW(third.get(), Cancelled);
    EXPECT_EQ(listings.activeCount(), 2) << "the holders keep their slots";
    EXPECT_EQ(listings.waitingCount(), 0);

    // The id c can be used again: its cancelled wait left nothing behind.
    auto fourth = std::async(std::launch::async, [&] { listings.enter(c); });
    while (listings.waitingCount() == 0)
        std::this_thread::yield();
    // The slot of a passes to the waiting c, so get returns and the holders are now b and c, again
    // 2.
    listings.leave(a);
    fourth.get();
    EXPECT_EQ(listings.activeCount(), 2);
}

} // namespace
} // namespace vf
