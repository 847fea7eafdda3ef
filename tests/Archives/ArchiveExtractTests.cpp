/*
 * Exercises archive extraction at two levels. The Writer tests feed hand-built byte streams
 * straight to ArchiveWriter::write and look at what lands in a temporary folder; the Extraction
 * tests build archives with command line tools, pass the survey from Archiver::inspect to
 * Archiver::extract and look at the destination. Failures arrive as exceptions, which the helpers
 * failure and refusal turn into message texts for comparison. After a refusal the destination's
 * names are compared with those from before, so leftovers show up. The small-disk case runs in a
 * separate process that owns its mounts.
 */
#include "AppleDouble.h"
#include "Archives/ArchiveReader.h"
#include "Archives/ArchiveWriter.h"
#include "Archives/Archiver.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

// The variable exists for its initializer: the environment has to be registered before the tests
// run. GoogleTest takes ownership, so nothing here deletes it.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

// A set, so that comparisons ignore the order in which the file system lists names. A folder that
// gives no list also comes back as an empty set, so an empty result does not by itself show that
// the folder exists.
std::set<std::string> namesIn(const std::string& folder)
{
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto listed = DirectoryEntryName::names(fd.get());
    return listed ? std::set<std::string>(listed->begin(), listed->end()) : std::set<std::string>{};
}

// A "SAU1" stream written by hand, entry by entry.
class Stream {
public:
    Stream() { m_bytes = "SAU1"; }
    // Appends one record to this object and returns it for chaining. Kind 1, path "a", mode 0644
    // and content "abc" give 01, 00000001 'a', 00000000 (no link), 01A4, 00, 0000, then 00000003
    // "abc" and 00000000. The tests use kind 1 for a file, 2 for a folder, 3 for a symbolic link
    // and 4 for a hard link, whose link field names an earlier entry.
    Stream& entry(int kind, std::string_view path, std::string_view link = {}, std::uint16_t mode = 0644,
                  std::optional<std::string_view> content = std::nullopt)
    {
        m_bytes += char(kind);
        number(path.size(), 4);
        m_bytes += path;
        number(link.size(), 4);
        m_bytes += link;
        number(mode, 2);
        m_bytes += char(0);   // no times
        number(0, 2);         // no attributes
        // Content travels as length-prefixed chunks closed by a zero length. Empty content must
        // add no chunk of its own: its length 0 would already be the closing mark, and the zeros
        // after it would be read as the next record.
        if (kind == 1 || kind == 4) {
            if (content && !content->empty()) {
                number(content->size(), 4);
                m_bytes += *content;
            }
            number(0, 4);
        }
        return *this;
    }
    Stream& end()
    {
        m_bytes += char(0);
        return *this;
    }
    Stream& raw(std::string_view bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    const std::string& bytes() const { return m_bytes; }

private:
    // Big-endian, highest byte first: number(300, 4) appends 00 00 01 2C.
    void number(std::uint64_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            m_bytes += char((value >> (8 * i)) & 0xff);
    }
    std::string m_bytes;
};

class Writer : public ::testing::Test {
protected:
    void SetUp() override { root = tree.folder("root"); }

    bool write(const std::string& stream, ArchiveWriter::SpaceReader space = Archiver::space)
    {
        const FileDescriptor fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::size_t at = 0;
        Archiver::Control control;
        // The callback copies as much as fits and moves at forward by that amount. For the 5-byte
        // empty stream and a 4-byte buffer it returns 4, then 1, then 0, which tells the writer
        // that the bytes have run out.
        return ArchiveWriter::write(fd.get(), 0755, control, [&](std::span<char> buffer) {
            const std::size_t n = std::min(buffer.size(), stream.size() - at);
            std::copy_n(stream.data() + at, n, buffer.data());
            at += n;
            return n;
        }, space);
    }
    // An empty text means that no Failure was thrown, whether write returned true or false. Other
    // exceptions pass through and fail the test.
    QString failure(const std::string& stream, ArchiveWriter::SpaceReader space = Archiver::space)
    {
        try {
            write(stream, std::move(space));
        } catch (const Archiver::Failure& f) {
            return f.text;
        }
        return {};
    }

    test::TempTree tree;
    std::string root;
};

const QString unreadable = QStringLiteral("This archive couldn’t be read.");

TEST_F(Writer, AnEmptyStreamWritesNothingAndATrailingByteIsUnreadable)
{
    EXPECT_TRUE(write(Stream().end().bytes()));
    EXPECT_TRUE(namesIn(root).empty());
    EXPECT_EQ(failure(Stream().end().raw("x").bytes()), unreadable);
    // Breaking off gives false and no Failure: the first stream ends inside the signature, the
    // second after a whole entry but before the closing byte.
    EXPECT_FALSE(write("SAU"));
    EXPECT_FALSE(write(Stream().entry(1, "a", {}, 0644, "abc").bytes()));
}

TEST_F(Writer, MalformedPathsAreUnreadable)
{
    std::string deep;
    for (int i = 0; i < 129; ++i)
        deep += (i ? "/" : "") + std::string("d");
    // Each path breaks one rule: an empty component inside, at the start or at the end, a "." or
    // ".." component, a component of 256 bytes, and a depth of 129 components.
    const std::string paths[] = {"a//b", "/a", "a/", "a/./b", "a/../b", std::string(256, 'n'), deep};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failure(Stream().entry(1, path).end().bytes()), unreadable);
        EXPECT_TRUE(namesIn(root).empty());
    }
    // At 255 bytes the name is accepted, so the limit sits exactly between the two lengths.
    EXPECT_TRUE(write(Stream().entry(1, std::string(255, 'n')).end().bytes()));
}

TEST_F(Writer, TakenNamesAreNumberedAndALaterHardLinkFindsTheLatest)
{
    // The number goes before the extension. The hard link follows three files of the same name and
    // must resolve to the name given out last, "a 3.txt". The file "x" blocks the folder that
    // "x/y" needs, so that folder is numbered too. \xff is not valid UTF-8, and its byte has to
    // survive unchanged.
    ASSERT_TRUE(write(Stream()
                          .entry(1, "a.txt", {}, 0644, "1")
                          .entry(1, "a.txt", {}, 0644, "2")
                          .entry(1, "a.txt", {}, 0644, "3")
                          .entry(4, "h.txt", "a.txt")
                          .entry(1, "x", {}, 0644, "x")
                          .entry(1, "x/y", {}, 0644, "y")
                          .entry(1, "\xff.bin", {}, 0644, "bytes")
                          .end()
                          .bytes()));
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"a.txt", "a 2.txt", "a 3.txt", "h.txt", "x", "x 2", "\xff.bin"}));
    struct stat last, linked;
    ASSERT_EQ(::stat((root + "/a 3.txt").c_str(), &last), 0);
    ASSERT_EQ(::stat((root + "/h.txt").c_str(), &linked), 0);
    EXPECT_EQ(last.st_ino, linked.st_ino);
    EXPECT_EQ(namesIn(root + "/x 2"), std::set<std::string>{"y"});
}

TEST_F(Writer, NothingIsWrittenThroughALink)
{
    tree.folder("elsewhere");
    // The link entry itself is accepted; the refusal comes when "l/f" needs "l" as a folder. The
    // message names the link, not the file behind it.
    const std::string stream = Stream().entry(3, "l", tree.path("elsewhere")).entry(1, "l/f", {}, 0644, "x").end().bytes();
    EXPECT_EQ(failure(stream), QStringLiteral("This archive tries to write outside its folder (“l”), so it wasn’t extracted."));
    EXPECT_TRUE(namesIn(tree.path("elsewhere")).empty());
}

TEST_F(Writer, SpecialBitsNeverSurvive)
{
    ASSERT_TRUE(write(Stream().entry(1, "s", {}, 04755, "x").entry(2, "d", {}, 01000).end().bytes()));
    struct stat file, folder;
    ASSERT_EQ(::stat((root + "/s").c_str(), &file), 0);
    ASSERT_EQ(::stat((root + "/d").c_str(), &folder), 0);
    // 04755 loses the set-user-ID bit and keeps the rest. For the folder, 01000 without the sticky
    // bit would leave no permissions at all; it lands with 0700, so its owner can still enter it.
    EXPECT_EQ(file.st_mode & 07777, 0755u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(Writer, StopsBeforeTheDisksReserve)
{
    // The first answer sets the reserve (a tenth of 1 MiB); the disk then fills up under the write.
    int asked = 0;
    // The reserve is about 104,857 bytes, and the later answer of 100,000 lies below it, so the
    // write has to stop. The lambda holds asked by reference, so copies made on the way to the
    // writer share one counter.
    const auto filling = [&](int) {
        return std::optional(Archiver::Space {asked++ == 0 ? 1'048'576 : 100'000, 4096});
    };
    const std::string stream = Stream().entry(1, "big", {}, 0644, std::string(65'536, 'z')).end().bytes();
    EXPECT_EQ(failure(stream, filling), QStringLiteral("Stopped: the disk was running out of space."));
    // Without the reset the next write would start with the later answer, not with 1 MiB.
    asked = 0;
    EXPECT_TRUE(write(Stream().entry(1, "small", {}, 0644, "z").end().bytes(), filling));
}

// Counts directory entries, so ".", ".." and the descriptor of the listing itself are included.
// That surplus of three is the same in each call, which keeps the difference between two calls
// exact.
int openDescriptors()
{
    int count = 0;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (::readdir(listing))
            ++count;
        ::closedir(listing);
    }
    return count;
}

TEST_F(Writer, FoldersStayOpenWithinABoundAndLinksBehindThemStillStop)
{
    tree.folder("elsewhere");
    const std::string outside = tree.path("elsewhere");
    std::string deep;
    for (int i = 0; i < 127; ++i)
        deep += "d/";
    Stream wide;
    for (int i = 0; i < 100; ++i)
        wide.entry(1, "w" + std::to_string(i) + "/f", {}, 0644, "x");
    // These entries go back to folders used long before: "w0" after 99 others, and "d/d" after a
    // descent of 127 levels. A folder closed in the meantime has to be opened again to take the
    // new file.
    wide.entry(1, "w0/again", {}, 0644, "x").entry(1, deep + "f", {}, 0644, "x").entry(1, "d/d/g", {}, 0644, "x");
    // Stream(wide) copies first because entry and end change the object they are called on;
    // otherwise the closing byte of the first case would sit in the middle of the third. The
    // second case puts the link in a folder just used, the third in "w0", which lies far behind.
    const struct {
        std::string stream;
        QString failure;
    } cases[] = {
        {Stream(wide).end().bytes(), {}},
        {Stream().entry(2, "a").entry(1, "a/b/f").entry(3, "a/b/l", outside).entry(1, "a/b/l/g").end().bytes(),
         QStringLiteral("This archive tries to write outside its folder (“a/b/l”), so it wasn’t extracted.")},
        {Stream(wide).entry(3, "w0/l", outside).entry(1, "w0/l/g").end().bytes(),
         QStringLiteral("This archive tries to write outside its folder (“w0/l”), so it wasn’t extracted.")},
    };
    const int before = openDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        // The root is emptied before it is opened: a descriptor from before the rm would refer to
        // the deleted folder.
        test::shell("rm -rf '" + root + "' && mkdir '" + root + "'");
        const FileDescriptor fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::size_t at = 0;
        int most = 0;
        Archiver::Control control;
        QString failure;
        try {
            EXPECT_TRUE(ArchiveWriter::write(fd.get(), 0755, control, [&](std::span<char> buffer) {
                most = std::max(most, openDescriptors());
                // Small reads, so the count is taken often.
                const std::size_t n = std::min({buffer.size(), c.stream.size() - at, std::size_t(64)});
                std::copy_n(c.stream.data() + at, n, buffer.data());
                at += n;
                return n;
            }));
        } catch (const Archiver::Failure& f) {
            failure = f.text;
        }
        EXPECT_EQ(failure, c.failure);
        // One for fd, 64 for folders and a margin of 2 on top of the starting count.
        EXPECT_LE(most, before + 1 + 64 + 2) << "at most 64 folders stay open";
        // fd is still in scope, hence the 1. This also runs after a Failure, so folders must be
        // closed on the exception path too.
        EXPECT_EQ(openDescriptors(), before + 1) << "every folder is closed at the end";
        EXPECT_TRUE(namesIn(outside).empty());
    }
    // What is on disk now comes from the third case. Its "l" is there because the writer stops at
    // the failure and does not take back what it has written.
    EXPECT_EQ(namesIn(root + "/w0"), (std::set<std::string>{"f", "again", "l"}));
    EXPECT_EQ(namesIn(root + "/d/d"), (std::set<std::string>{"d", "g"}));
    EXPECT_EQ(::access((root + "/" + deep + "f").c_str(), F_OK), 0);
}

// Archives made by the real tools, extracted beside themselves.
class Extraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::umask(022);
        tree.file("f", "hello");
        destination = tree.folder("dest");
    }
    bool make(const std::string& script)
    {
        return test::shell("cd '" + tree.root() + "' && export LC_ALL=C.UTF-8 && " + script);
    }
    URL extract(const std::string& archive)
    {
        const URL url = URL::fileURL(tree.path(archive));
        Archiver::Control control;
        return Archiver::extract(url, Archiver::inspect(url), URL::fileURL(destination, true), control);
    }
    // The failure's message; the destination must be as it was.
    QString refusal(const std::string& archive)
    {
        // Earlier extractions may have filled the destination, so the names are compared with this
        // state and not with an empty set. If nothing is thrown the message stays empty, and the
        // caller's comparison fails.
        const std::set<std::string> before = namesIn(destination);
        QString message;
        try {
            extract(archive);
        } catch (const Error& e) {
            message = e.message();
        }
        EXPECT_EQ(namesIn(destination), before) << "nothing lands and no staging folder stays";
        return message;
    }
    // An archive written from an mtree description (with the file "f" as contents).
    bool fromSpec(const std::string& archive, const std::string& lines, const std::string& format = "gnutar")
    {
        // Escapes pass through three readers. C++ turns "\\n" into \n, which printf turns into a
        // line break; "\\\\377" reaches printf as \\377, leaves it as \377 and is decoded by
        // bsdtar as the byte 0xFF. printf takes lines as its format, so a % would need doubling.
        // -P keeps bsdtar from altering paths such as "../evil".
        return make("printf '#mtree\\n" + lines + "' > spec && bsdtar -cf " + archive + " --format " + format + " -P @spec");
    }

    test::TempTree tree;
    std::string destination;
};

TEST_F(Extraction, OneFolderKeepsItsNameAndSeveralItemsGetAFolder)
{
    ASSERT_TRUE(make("mkdir -p A/sub && echo a > A/sub/a.txt && bsdtar -cf a.zip --format zip A"));
    EXPECT_EQ(extract("a.zip").path(), destination + "/A");
    EXPECT_EQ(extract("a.zip").path(), destination + "/A 2");
    EXPECT_EQ(namesIn(destination + "/A 2/sub"), std::set<std::string>{"a.txt"});

    ASSERT_TRUE(make("echo 1 > one && echo 2 > two && zip -q x.zip one two"));
    const URL folder = extract("x.zip");
    EXPECT_EQ(folder.path(), destination + "/x");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"one", "two"}));
    struct stat st;
    ASSERT_EQ(::stat(folder.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(namesIn(destination), (std::set<std::string>{"A", "A 2", "x"}));
}

TEST_F(Extraction, HostileArchivesAreRefusedAndLeaveNothing)
{
    // The first link climbs twice from "dir": one ".." reaches the archive's top, the next leaves
    // it. In the third case the byte 0xFF is no valid text, so the message spells it out as \xFF.
    // The last message contains the archive's name, which is why the loop writes "only.tar" anew
    // in each round.
    const std::pair<std::string, std::string> refused[] = {
        {"./dir/link type=link link=../../etc\\n", "This archive contains a link that points outside it (“dir/link”), so it wasn’t extracted."},
        {"./dir/abs type=link link=/etc\\n./dir/f type=file contents=f\\n", "This archive contains a link that points outside it (“dir/abs”), so it wasn’t extracted."},
        {"./dir/\\\\377 type=link link=../../etc\\n./g type=file contents=f\\n", "This archive contains a link that points outside it (“dir/\\xFF”), so it wasn’t extracted."},
        {"../evil type=file contents=f\\n", "This archive contains unsafe or ambiguous paths."},
        {"only.lnk type=link link=f\\n", "“only.tar” holds only a link, so it wasn’t extracted."},
    };
    for (const auto& [spec, message] : refused) {
        SCOPED_TRACE(spec);
        ASSERT_TRUE(fromSpec("only.tar", spec));
        EXPECT_EQ(refusal("only.tar").toStdString(), message);
    }
    EXPECT_FALSE(test::shell("test -e '" + tree.path("evil") + "'"));
}

// A file that one compressor squeezed is no archive, whatever it holds; a tar squeezed the same
// way under a plain ".gz" name still extracts.
TEST_F(Extraction, ACompressedFileIsToldApartFromAnArchive)
{
    // A tar ends with blocks of zeros, so 65,536 zero bytes could pass for an empty archive once
    // unzipped. packed.gz is a compressed tar despite its name.
    ASSERT_TRUE(make("head -c 65536 /dev/zero > zeros.bin && gzip -k zeros.bin && echo words > t.txt && gzip -k t.txt "
                     "&& bzip2 -k t.txt && bsdtar -czf packed.gz f"));
    for (const char* name : {"zeros.bin.gz", "t.txt.gz", "t.txt.bz2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusal(name).toStdString(), std::string("“") + name + "” is a compressed file, not an archive");
    }
    EXPECT_EQ(extract("packed.gz").path(), destination + "/f");
}

// A zip written with CP437 names and no UTF-8 flag extracts under the names its maker meant.
TEST_F(Extraction, AZipsCP437NamesLandDecoded)
{
    // The octal bytes are CP437: \202 is é, \201 is ü and \204 is ä. The link's target contains
    // them too. -y stores the link as a link, and LC_ALL=C replaces the UTF-8 locale for zip
    // alone.
    ASSERT_TRUE(make("mkdir w && cd w && mkdir \"$(printf 'caf\\202')\" && printf 1 > \"$(printf 'caf\\202/f\\201r.txt')\""
                     " && ln -s \"$(printf 'caf\\202/f\\201r.txt')\" link && printf 2 > \"$(printf 'M\\204rz.txt')\""
                     " && LC_ALL=C zip -qry ../cp.zip *"));
    const URL folder = extract("cp.zip");
    EXPECT_EQ(folder.path(), destination + "/cp");
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"café", "link", "März.txt"}));
    EXPECT_EQ(namesIn(folder.path() + "/café"), std::set<std::string>{"für.txt"});
    // Opening the link follows it, so the text can be read only if the target was decoded to the
    // same names as the folder and the file.
    std::ifstream linked(folder.path() + "/link");
    std::string text;
    std::getline(linked, text);
    EXPECT_EQ(text, "1") << "the link's target is read as CP437 too";
}

TEST_F(Extraction, AbsoluteNamesLandInsideAndOddItemsAreMadeHarmless)
{
    ASSERT_TRUE(make("bsdtar -cPf abs.tar \"$PWD/f\""));
    const URL placed = extract("abs.tar");
    EXPECT_EQ(placed.path().rfind(destination + "/", 0), 0u) << placed.path();

    ASSERT_TRUE(fromSpec("odd.tar", "./pipe type=fifo\\n./dev type=char device=native,1,3\\n"
                                    "./suid type=file mode=4755 contents=f\\n./\\\\377.txt type=file contents=f\\n"));
    const URL odd = extract("odd.tar");
    EXPECT_EQ(odd.path(), destination + "/odd");
    // The fifo and the device are passed over while the rest of the archive still lands.
    EXPECT_EQ(namesIn(odd.path()), (std::set<std::string>{"suid", "\xff.txt"})) << "the name's bytes are kept";
    struct stat st;
    ASSERT_EQ(::stat((odd.path() + "/suid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(Extraction, StoredAttributesLandOnlyInTheUserNamespace)
{
    // Root can store a capability in the archive; an unprivileged run stores a user attribute only.
    const bool root = ::geteuid() == 0;
    ASSERT_TRUE(make("mkdir cap && echo x > cap/tool && setfattr -n user.note -v hi cap/tool"
                     + std::string(root ? " && setcap cap_net_raw+ep cap/tool" : "")
                     + " && bsdtar -cf cap.tar --xattrs --format pax cap"));
    const URL placed = extract("cap.tar");
    const std::string tool = placed.path() + "/tool";
    char value[64];
    // The whole stored name goes behind a new "user." prefix, so "user.note" becomes
    // "user.user.note". A stored "security.capability" thus turns into a plain user attribute that
    // grants nothing.
    const ssize_t n = ::getxattr(tool.c_str(), "user.user.note", value, sizeof value);
    ASSERT_EQ(n, 2) << "setfattr needs a file system with user attributes";
    EXPECT_EQ(std::string(value, 2), "hi");
    EXPECT_LT(::getxattr(tool.c_str(), "user.note", value, sizeof value), 0);
    EXPECT_LT(::getxattr(tool.c_str(), "security.capability", value, sizeof value), 0);
    if (root) {
        EXPECT_GT(::getxattr(tool.c_str(), "user.security.capability", value, sizeof value), 0);
    }
}

TEST_F(Extraction, TooLittleSpaceIsToldBeforeAnythingIsWritten)
{
    ASSERT_TRUE(make("echo a > a && zip -q s.zip a"));
    // The survey is made up: the zip holds one tiny file, while 2^62 bytes fit on no disk. extract
    // goes by the survey it is given, so the refusal needs no large archive.
    ArchiveSurvey huge;
    huge.complete = true;
    huge.bytes = std::int64_t(1) << 62;
    Archiver::Control control;
    try {
        Archiver::extract(URL::fileURL(tree.path("s.zip")), huge, URL::fileURL(destination, true), control);
        ADD_FAILURE() << "extracted";
    } catch (const Archiver::Failure& f) {
        EXPECT_TRUE(f.text.startsWith(QStringLiteral("There isn’t enough space to extract “s.zip”: it needs "))) << f.text.toStdString();
    }
    EXPECT_TRUE(namesIn(destination).empty());
}

TEST_F(Extraction, ASparseFileLandsSparseWithItsContent)
{
    // 1 GiB that takes no room: the archive keeps the holes, and so must the extracted file.
    constexpr off_t size = off_t(1) << 30;
    // "middle" starts at 536,870,912, and "end" takes the last 3 bytes, 1,073,741,821 to
    // 1,073,741,823. conv=notrunc keeps dd from cutting the file at the point where it writes.
    ASSERT_TRUE(make("truncate -s 1G hole && printf middle | dd of=hole bs=1 seek=536870912 conv=notrunc 2>/dev/null"
                     " && printf end | dd of=hole bs=1 seek=1073741821 conv=notrunc 2>/dev/null"
                     " && bsdtar -cJf hole.tar.xz hole && rm hole"));
    const URL placed = extract("hole.tar.xz");
    EXPECT_EQ(placed.path(), destination + "/hole");
    struct stat st;
    ASSERT_EQ(::lstat(placed.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    EXPECT_LT(st.st_blocks * 512, 1'048'576) << "holes are not filled in";
    const FileDescriptor fd(::open(placed.path().c_str(), O_RDONLY | O_CLOEXEC));
    // The second and third reads begin in a hole and run into data, 6 bytes before "middle" and
    // one byte before "end", so content shifted by a single byte would show.
    const std::pair<off_t, std::string> expected[] = {
        {0, std::string(6, '\0')}, {536'870'906, std::string(6, '\0') + "middle"}, {size - 4, std::string(1, '\0') + "end"}};
    for (const auto& [offset, bytes] : expected) {
        std::string read(bytes.size(), 'x');
        ASSERT_EQ(::pread(fd.get(), read.data(), read.size(), offset), ssize_t(read.size()));
        EXPECT_EQ(read, bytes) << offset;
    }
}

// The attributes of one item in the user namespace, by name.
std::map<std::string, std::string> userAttributes(const std::string& path)
{
    std::map<std::string, std::string> out;
    std::string names(65'536, '\0');
    const ssize_t n = ::llistxattr(path.c_str(), names.data(), names.size());
    // Names come back one after another, each closed by a zero byte: for "user.a" and "user.b" n
    // is 14 and at goes 0, 7, 14. A failed listing gives -1, and n > 0 ends the loop before the
    // cast could make that huge.
    for (std::size_t at = 0; n > 0 && at < std::size_t(n); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        std::string value(65'536, '\0');
        const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        // Cutting at size and not at the first zero byte keeps values such as Finder info whole.
        // An attribute that cannot be read is left out.
        if (size >= 0)
            out[name] = value.substr(0, std::size_t(size));
    }
    return out;
}

TEST_F(Extraction, AppleDoubleCompanionsBecomeTheAttributesOfTheirItem)
{
    const std::string finderInfo = "TEXTttxt" + std::string(24, '\0');
    // The ACL text is dropped, so "nothing" ends up without attributes. A blank resource fork is
    // kept on a file but not on a folder: compare "blank" with "dir". Later lines use cases[1], so
    // "tagged" must stay second.
    const struct {
        std::string item;
        bool folder;
        std::string companion;
        std::map<std::string, std::string> attributes;
    } cases[] = {
        {"plain", false, {}, {}},
        {"tagged", false,
         test::appleDouble(finderInfo, {{"org.example.note", "hi"}, {"com.apple.acl.text", "!#acl 1"}}, {}),
         {{"user.org.example.note", "hi"}, {"user.com.apple.FinderInfo", finderInfo}}},
        {"forked", false, test::appleDouble({}, {}, "RSRC"), {{"user.com.apple.ResourceFork", "RSRC"}}},
        {"blank", false, test::appleDouble({}, {}, test::blankFork()), {{"user.com.apple.ResourceFork", test::blankFork()}}},
        {"dir", true, test::appleDouble({}, {}, test::blankFork()), {}},
        {"nothing", false, test::appleDouble({}, {{"com.apple.acl.text", "!#acl 1"}}, {}), {}},
    };
    tree.folder("mac/__MACOSX");
    std::string names;
    for (const auto& c : cases) {
        if (c.folder)
            tree.folder("mac/" + c.item);
        else
            tree.file("mac/" + c.item, c.item);
        if (!c.companion.empty())
            tree.file("mac/__MACOSX/._" + c.item, c.companion);
        names += " " + c.item;
    }
    // Companions beside their items in a tar come before them.
    tree.file("mac/._tagged", cases[1].companion);
    // In the zip the items are named before __MACOSX, in the tar the companion comes first; both
    // orders have to give the same attributes.
    ASSERT_TRUE(make("cd mac && zip -q -r ../mac.zip" + names + " __MACOSX && bsdtar -cf ../mactar.tar ._tagged tagged plain"));
    const URL zipped = extract("mac.zip");
    const URL tarred = extract("mactar.tar");
    std::set<std::string> items;
    for (const auto& c : cases)
        items.insert(c.item);
    EXPECT_EQ(namesIn(zipped.path()), items) << "no __MACOSX folder, no companion of its own";
    EXPECT_EQ(namesIn(tarred.path()), (std::set<std::string>{"tagged", "plain"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(userAttributes(zipped.path() + "/" + c.item), c.attributes);
    }
    EXPECT_EQ(userAttributes(tarred.path() + "/tagged"), cases[1].attributes);

    // The last argument makes this companion unreadable, and then the whole archive is refused,
    // not just the attributes.
    tree.file("mac/__MACOSX/._tagged", test::appleDouble(finderInfo, {{"org.example.note", "hi"}}, {}, true));
    ASSERT_TRUE(make("cd mac && zip -q -r ../bad.zip tagged __MACOSX/._tagged"));
    EXPECT_EQ(refusal("bad.zip"), QStringLiteral("This archive couldn’t be read."));
}

TEST(ExtractionOwnDisk, ATenGigabyteSparseArchiveOnASmallDiskIsToldBeforeAnythingIsWritten)
{
    // The name must match the suite and test below exactly, DISABLED_ included, as it selects what
    // the other process runs.
    test::expectPassesWithOwnMounts("ExtractionDiskTests.DISABLED_OnASmallTmpfs");
}

class ExtractionDiskTests : public Extraction {};

// Runs only inside runWithOwnMounts.
TEST_F(ExtractionDiskTests, DISABLED_OnASmallTmpfs)
{
    if (!test::mountsOwned())
        GTEST_SKIP();
    destination = tree.folder("disk");
    // The mount covers the folder just made, so it must come before the archive is written there,
    // and small has to live until the last check.
    const test::OwnTmpfs small(destination, "size=64m,mode=0755");
    ASSERT_TRUE(small.mounted());
    ASSERT_TRUE(make("truncate -s 10G disk/z && bsdtar -cJf disk/sparse10g.tar.xz -C disk z && rm disk/z"));
    const QString message = refusal("disk/sparse10g.tar.xz");
    // 10 GiB are 10,737,418,240 bytes, or 10.74 GB in decimal units. The free amount varies, so
    // the text is checked just before and after it.
    EXPECT_TRUE(message.startsWith(QStringLiteral("There isn’t enough space to extract “sparse10g.tar.xz”: it needs 10.74 GB, and ")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(" can be used."))) << message.toStdString();
}

TEST_F(Extraction, AStoppedExtractionLeavesNothing)
{
    ASSERT_TRUE(make("echo 1 > one && echo 2 > two && zip -q x.zip one two"));
    Archiver::Control control;
    // inspect takes no control and still runs, so the exception comes from extract.
    control.cancel();
    const URL archive = URL::fileURL(tree.path("x.zip"));
    EXPECT_THROW(Archiver::extract(archive, Archiver::inspect(archive), URL::fileURL(destination, true), control), Cancelled);
    EXPECT_TRUE(namesIn(destination).empty());
}

TEST_F(Extraction, AFolderThatCannotBeChangedIsToldByName)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere; the suite's unprivileged run covers this";
    ASSERT_TRUE(make("zip -q s.zip f && chmod 555 dest"));
    EXPECT_EQ(refusal("s.zip"), QStringLiteral("“dest” can’t be changed, so nothing can be made there."));
}

} // namespace
} // namespace vf
