/*
 * Checks reading and changing what an info window shows of a file: access bits, comment, locked
 * flag and owner names. The calculation of mode bits is tested on plain numbers. The setters take
 * a ChosenFile, so an item swapped after choosing fails with ESTALE, while comment and isLocked
 * read from a path. Other refusals arrive as FileInfoError, whose domain says how to read its
 * code. Tests that depend on the file system or on a capability probe for it first and skip if it
 * is lacking.
 */
#include "Files/FileInfoEditing.h"

#include "Files/ChosenFile.h"
#include "TestSupport/PosixChecks.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

namespace Info = FileInfoEditing;
using Info::Access;
using Info::Who;
using test::TempTree;

std::uint32_t modeOf(const std::string& path)
{
    // Zeroed so that a failed lstat gives mode 0. As lstat does not follow links, a link gives its
    // own mode here.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode;
}

// The comment attribute as stored; empty when there is none.
std::string stored(const std::string& path)
{
    // Linux allows at most 65,536 bytes for one attribute value, so the buffer is large enough and
    // the call cannot fail for want of room.
    char buffer[70000];
    const ssize_t size = ::lgetxattr(path.c_str(), Info::commentAttribute, buffer, sizeof buffer);
    return size > 0 ? std::string(buffer, std::size_t(size)) : std::string();
}

// Tries a real write, because support depends on the file system behind the path. The probe is
// removed again to leave the file without attributes of its own.
bool userAttributesWork(const std::string& path)
{
    if (::setxattr(path.c_str(), "user.vf-probe", "x", 1, 0) != 0)
        return false;
    ::removexattr(path.c_str(), "user.vf-probe");
    return true;
}

// While it lives, the calling thread cannot set the immutable flag even as root.
class WithoutImmutableCapability {
public:
    WithoutImmutableCapability()
    {
        // Version 3 of the interface spreads the capabilities over two 32-bit blocks, hence the
        // arrays of two. The pid 0 stands for the calling thread.
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Only the effective set is lowered. The permitted set keeps the bit, and that is what
        // allows the destructor to raise it again.
        lowered[0].effective &= ~(1u << CAP_LINUX_IMMUTABLE);
        m_active = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~WithoutImmutableCapability()
    {
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        // When capget failed, m_saved is not a set worth restoring, so nothing is written back
        // unless the lowering worked.
        if (m_active)
            ::syscall(SYS_capset, &header, m_saved);
    }
    // Also true for a user who never had the capability: capset then writes the set that was
    // already in force.
    bool active() const noexcept { return m_active; }

private:
    __user_cap_data_struct m_saved[2] {};
    bool m_active = false;
};

TEST(FileInfoEditing, ModeChangesOnlyTheClassBits)
{
    struct Case {
        std::uint16_t before;
        Access access;
        Who who;
        bool folder;
        std::uint16_t after;
    };
    // A folder gets the x bit along with an access: read only turns 0 into 5, write only turns 0
    // into 3. A file keeps the x bit it had, so 3 becomes 5 but 2 becomes 4. Access none clears x
    // too, as in 0777 to 0707. The file type and the other two classes stay as they are.
    const Case cases[] = {
        {S_IFDIR | 0700, Access::readOnly, Who::everyone, true, S_IFDIR | 0705},
        {S_IFREG | 0643, Access::readOnly, Who::everyone, false, S_IFREG | 0645},   // -wx → r-x
        {S_IFREG | 0642, Access::readOnly, Who::everyone, false, S_IFREG | 0644},
        {S_IFREG | 0777, Access::none, Who::group, false, S_IFREG | 0707},
        {S_IFDIR | 0777, Access::none, Who::owner, true, S_IFDIR | 0077},
        {S_IFDIR | 0000, Access::writeOnly, Who::group, true, S_IFDIR | 0030},
        {S_IFREG | 04100, Access::readWrite, Who::owner, false, S_IFREG | 04700},   // set-id bits stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Info::mode(c.before, c.access, c.who, c.folder), c.after) << std::oct << c.before;
        // Reading back ignores x: both 4 and 5 count as read only, and both 2 and 3 as write only.
        EXPECT_EQ(Info::access(c.after, c.who), c.access) << std::oct << c.after;
    }
    EXPECT_EQ(Info::accessFromBits(5), Access::readOnly);
    EXPECT_EQ(Info::accessFromBits(3), Access::writeOnly);
    for (int raw : {1, 2, 4, 5, 7, -1})
        EXPECT_FALSE(Info::whoFromRaw(raw)) << raw;
    EXPECT_FALSE(Info::accessFromRaw(4));
    EXPECT_EQ(Info::accessFromRaw(2), Access::writeOnly);
    EXPECT_EQ(Info::title(Access::writeOnly), QStringLiteral("Write Only (Drop Box)"));
}

TEST(FileInfoEditing, AccessIsSetOnTheChosenItemAndALinkIsRefused)
{
    TempTree tree;
    const std::string file = tree.file("f.txt", "x");
    ::chmod(file.c_str(), 0600);
    Info::setAccess(Access::readOnly, Who::everyone, ChosenFile(URL::fileURL(file)));
    EXPECT_EQ(modeOf(file) & 07777, 0604u);

    const std::string link = tree.symlink("link", file);
    const std::uint32_t linkMode = modeOf(link);
    try {
        Info::setAccess(Access::none, Who::owner, ChosenFile(URL::fileURL(link)));
        FAIL() << "a link's access was changed";
    } catch (const FileInfoError& error) {
        EXPECT_EQ(error.domain, FileInfoError::Domain::file);
        EXPECT_EQ(error.code, FileInfoError::fileWriteUnsupportedScheme);
    }
    // chmod follows links, so a setter that simply called it on this path would have changed the
    // target. Both modes are compared for that reason.
    EXPECT_EQ(modeOf(link), linkMode);
    EXPECT_EQ(modeOf(file) & 07777, 0604u) << "the link's target changed";
}

TEST(FileInfoEditing, AnItemSwappedAfterChoosingIsLeftAlone)
{
    TempTree tree;
    const std::string file = tree.file("f.txt", "x");
    ::chmod(file.c_str(), 0600);
    const ChosenFile chosen(URL::fileURL(file));
    ::rename(tree.file("f.new", "other").c_str(), file.c_str());
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(test::posixCodeOf([&] { Info::setAccess(Access::readWrite, Who::everyone, chosen); }), ESTALE);
    EXPECT_EQ(test::posixCodeOf([&] { Info::setComment(QStringLiteral("note"), chosen); }), ESTALE);
    // The replacement was given 0600 after the swap. Had the call gone through by path, read and
    // write for everyone would have made it 0606.
    EXPECT_EQ(modeOf(file) & 07777, 0600u);
    EXPECT_EQ(stored(file), "");
}

TEST(FileInfoEditing, CommentsAreTrimmedCutAndRemoved)
{
    TempTree tree;
    const std::string file = tree.file("f.txt", "x");
    if (!userAttributesWork(file))
        GTEST_SKIP() << "no user attributes on " << tree.root();
    const ChosenFile chosen(URL::fileURL(file));

    Info::setComment(QStringLiteral("  two words \n"), chosen);
    EXPECT_EQ(stored(file), "two words");
    EXPECT_EQ(Info::comment(file), QStringLiteral("two words"));

    // 5,000 characters, one outside the BMP first: 4,000 characters are kept, not 4,000 units.
    const QString longText = QStringLiteral("\U0001F600") + QString(4999, QLatin1Char('a'));
    try {
        Info::setComment(longText, chosen);
    } catch (const FileInfoError& error) {
        // The emoji takes four bytes in UTF-8, so the kept text needs 4 + 3,999 = 4,003 bytes.
        // Some file systems have no room for that in one attribute; other errors still fail the
        // test.
        if (error.code == ENOSPC || error.code == E2BIG)
            GTEST_SKIP() << "the file system keeps no 4,000-byte attribute";
        throw;
    }
    // The emoji is two UTF-16 units, so 4,000 characters are 2 + 3,999 = 4,001 units.
    EXPECT_EQ(Info::comment(file), longText.left(4001));

    Info::setComment(QStringLiteral(" \n\t "), chosen);
    EXPECT_EQ(stored(file), "");
    // Asking with size 0 returns the length of the value. An attribute left behind empty would
    // give 0, and only a removed one gives -1, a difference that stored() cannot show.
    EXPECT_EQ(::lgetxattr(file.c_str(), Info::commentAttribute, nullptr, 0), -1);
    EXPECT_NO_THROW(Info::setComment(QString(), chosen)) << "removing a missing comment";
}

TEST(FileInfoEditing, ReadsTheOtherPlatformsCommentAndIgnoresDamage)
{
    TempTree tree;
    const std::string file = tree.file("f.txt", "x");
    if (!userAttributesWork(file))
        GTEST_SKIP() << "no user attributes on " << tree.root();
    EXPECT_EQ(Info::comment(file), QString());
    // bplist00 holding the ASCII string "Hello": the object, a one-byte offset table, the trailer.
    std::string plist = "bplist00";
    plist += char(0x55);
    plist += "Hello";
    // The string object starts at byte 8, right after "bplist00". With its marker and five letters
    // it ends before byte 14, where this table begins and which the last trailer byte names.
    plist += char(8);
    const char trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 14};
    plist.append(trailer, sizeof trailer);
    ASSERT_EQ(::setxattr(file.c_str(), Info::finderCommentAttribute, plist.data(), plist.size(), 0), 0);
    EXPECT_EQ(Info::comment(file), QStringLiteral("Hello"));
    // The freedesktop comment wins.
    ASSERT_EQ(::setxattr(file.c_str(), Info::commentAttribute, "plain", 5, 0), 0);
    EXPECT_EQ(Info::comment(file), QStringLiteral("plain"));
    ASSERT_EQ(::setxattr(file.c_str(), Info::commentAttribute, "\xff\xfe", 2, 0), 0);
    // The other platform's "Hello" is still stored at this point: an unreadable freedesktop
    // comment gives an empty result and no fallback.
    EXPECT_EQ(Info::comment(file), QString()) << "bytes that are no UTF-8";
    ::removexattr(file.c_str(), Info::commentAttribute);
    // The whole value is 8 + 1 + 5 + 1 + 32 = 47 bytes long, so position 200 lies well past its
    // end.
    plist[plist.size() - 1] = char(200);   // offset table outside the data
    ASSERT_EQ(::setxattr(file.c_str(), Info::finderCommentAttribute, plist.data(), plist.size(), 0), 0);
    EXPECT_EQ(Info::comment(file), QString());
}

TEST(FileInfoEditing, LockedIsReadAndSettingItNeedsTheCapability)
{
    TempTree tree;
    const std::string file = tree.file("f.txt", "x");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool hasFlags = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    EXPECT_FALSE(Info::isLocked(file));
    if (!hasFlags) {
        ::close(fd);
        GTEST_SKIP() << "no inode flags on " << tree.root();
    }
    // With the capability (root), the flag set from outside reads as locked.
    int locked = flags | FS_IMMUTABLE_FL;
    // A normal user is refused here, and this half is passed over without a skip.
    if (::ioctl(fd, FS_IOC_SETFLAGS, &locked) == 0) {
        EXPECT_TRUE(Info::isLocked(file));
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        // The flag has to be off again by now, since an immutable file cannot be deleted and would
        // outlast the test.
        EXPECT_FALSE(Info::isLocked(file));
    }
    ::close(fd);

    // Capabilities belong to a thread, so the check relies on setLocked doing its work on this
    // one. The object must live until the last expectation.
    WithoutImmutableCapability normalUser;
    if (!normalUser.active())
        GTEST_SKIP() << "the capability could not be dropped";
    try {
        Info::setLocked(true, ChosenFile(URL::fileURL(file)));
        FAIL() << "locked without the capability";
    } catch (const FileInfoError& error) {
        EXPECT_EQ(error.domain, FileInfoError::Domain::posix);
        EXPECT_EQ(error.code, EPERM);
        EXPECT_EQ(error.path, file);
    }
    EXPECT_FALSE(Info::isLocked(file));
}

TEST(FileInfoEditing, NamesFallBackToNumbers)
{
    struct stat status {};
    status.st_uid = ::getuid();
    // Numbers this high are not expected to belong to an account or group. Owner and group get
    // different ones, so mixing them up would show.
    status.st_gid = 987'654'321;
    const Info::Names names = Info::names(status);
    EXPECT_TRUE(names.ownedByYou);
    EXPECT_EQ(names.group, QStringLiteral("987654321"));
    EXPECT_FALSE(names.owner.isEmpty());
    status.st_uid = 987'654'320;
    EXPECT_EQ(Info::names(status).owner, QStringLiteral("987654320"));
    EXPECT_FALSE(Info::names(status).ownedByYou);
}

} // namespace
} // namespace vf
