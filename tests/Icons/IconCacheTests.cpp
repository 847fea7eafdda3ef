/*
 * Drives an IconCache against files in a temporary tree and checks which icon it hands out before
 * and after its background read. The usual path is that icon() answers at once with the icon of
 * the type and queues the path, loaded() is run to its end, and only then are the posted paths and
 * the kept icons looked at. Some tests replace the read with one that counts batches or returns
 * nothing, so that waiting, dropping and drawing can be checked apart from file contents. Icons
 * are compared by identity where the cache must hand out the very same one, and by pixels where
 * only the look matters.
 */
#include "Icons/IconCache.h"
#include "Platform/NotificationCenter.h"
#include "Model/FileEntry.h"
#include "TestSupport/OpenHook.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QMimeDatabase>
#include <QPixmap>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace vf;

namespace {

// The database is built on the first call and shared by later ones. A name it does not know gives
// an invalid type, not an error.
QMimeType mime(const char* name)
{
    static const QMimeDatabase database;
    return database.mimeTypeForName(QLatin1String(name));
}

// Wraps the real read and records every batch it was given.
struct CountingRead {
    // Held by pointer because function() hands copies to the cache: the copies and this object
    // then record into the same list under the same mutex.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::vector<std::string>>> batches = std::make_shared<std::vector<std::vector<std::string>>>();
    // Paths the read answers for although nobody asked.
    std::vector<std::string> extra;

    // The paths in extra are copied when this is called, so they must be set before the cache is
    // built; later changes would not reach the read.
    IconCache::Read function() const
    {
        return [lock = lock, batches = batches, extra = extra](std::vector<std::string> paths) {
            {
                std::lock_guard guard(*lock);
                // Recorded before extra is added, so taken() lists just what the cache asked for.
                batches->push_back(paths);
            }
            paths.insert(paths.end(), extra.begin(), extra.end());
            return IconCache::read(paths);
        };
    }
    // Returns a copy made under the lock, so a later batch cannot change the list while a test
    // looks at it.
    std::vector<std::vector<std::string>> taken() const
    {
        std::lock_guard guard(*lock);
        return *batches;
    }
};

// Collects the path set of each iconsLoaded notification, one element per post. The callback
// writes through this, so the object has to stay in place while it observes; the QObject member
// already rules out copying. It must exist before loading starts, or a post would be missed.
struct Posts {
    QObject receiver;
    std::vector<IconCache::PathSet> paths;

    explicit Posts(IconCache& cache)
    {
        NotificationCenter::shared().observe(
            QLatin1String(IconCache::iconsLoaded), &receiver,
            [this](const Notification& n) { paths.push_back(n.userInfo.value(QStringLiteral("paths")).value<IconCache::PathSet>()); },
            &cache);
    }
};

// Gives every path the same disk key, so files asked for together are not split by disk and a test
// can expect exactly one read and one post.
BatchedReads<IconCache::Found>::DiskKey oneDisk()
{
    return [](std::string_view) { return std::string("/"); };
}

// Compares identity, not looks: copies of one QIcon share the key, while two icons built
// separately from the same picture do not.
bool same(const QIcon& a, const QIcon& b)
{
    return a.cacheKey() == b.cacheKey();
}

// The ratio of 1.0 makes the side count in real pixels. QIcon may return a smaller pixmap than
// asked for, so a caller that needs a position should work from the size of the image it gets.
QImage drawn(const QIcon& icon, int side = 256)
{
    return icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Leaves room for smoothing and rounding: each channel may be off by up to 23, so a wanted red of
// 142 accepts 119 to 165. The first colour must also be nearly opaque, which keeps a faint edge
// pixel from matching.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24
        && a.alpha() > 200;
}

// A PNG signature and header, enough for content sniffing to call it an image.
const std::string kPngHead = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(16, '\0');
// The length is given because the text holds a zero byte; without it the string would end after
// the first five bytes.
const std::string kBinary = std::string("\x01\x02\x03\xff\xfe\x00\x10 binary", 14);

// Writes the attribute as size bytes, zero except for the flags in byte 8, which is left out when
// the value is too short to hold it. An existing attribute is replaced, and a link is marked
// itself rather than its target. On false, errno still tells the reason, which callers print when
// they skip.
bool setFinderInfo(const std::string& path, std::size_t size, unsigned char flags)
{
    std::string info(size, '\0');
    if (size > 8)
        info[8] = static_cast<char>(flags);
    return ::lsetxattr(path.c_str(), "user.com.apple.FinderInfo", info.data(), info.size(), 0) == 0;
}

} // namespace

// The file really is text, so a comparison with the first request would find nothing new. Compared
// with image/png from the second request it differs, and that is why one post is expected.
TEST(IconCache, TwoRequestsBeforeTheBatchCauseOneReadAndTheLatestTypeCounts)
{
    test::TempTree tree;
    const std::string text = tree.file("notes.txt", "plain words\n");
    CountingRead read;
    IconCache cache(NotificationCenter::shared(), read.function(), oneDisk());
    Posts posts(cache);

    const QIcon first = cache.icon(text, false, false, mime("text/plain"));
    EXPECT_TRUE(same(first, cache.icon(mime("text/plain"))));
    // Asked again while waiting, now shown as an image: that is what the read is compared with.
    const QIcon second = cache.icon(text, false, false, mime("image/png"));
    EXPECT_TRUE(same(second, cache.icon(mime("image/png"))));
    // Until this has run, icon() can only answer with the icon of the type; the checks on reads
    // and posts depend on it.
    test::runTask(cache.loaded());

    ASSERT_EQ(read.taken().size(), 1u);
    EXPECT_EQ(read.taken()[0], std::vector<std::string>{text});
    ASSERT_EQ(posts.paths.size(), 1u);
    EXPECT_EQ(posts.paths[0], IconCache::PathSet{text});
    // Kept: asked again, it is answered from the cache without a read.
    EXPECT_FALSE(same(cache.icon(text, false), cache.icon(mime("image/png"))));
    test::runTask(cache.loaded());
    EXPECT_EQ(read.taken().size(), 1u);
}

// Three results that match what is already shown: a text file, bytes of no known type under an
// unknown suffix, and a folder without an entry of its own. The check by key shows that no
// equal-looking copy takes the place of the shared type icon.
TEST(IconCache, ADeliveryOfTypeIconsKeepsTheTypeIconItselfAndPostsNothing)
{
    test::TempTree tree;
    const std::string text = tree.file("a.txt", "hello\n");
    const std::string unknown = tree.file("b.xyz123", kBinary);
    const std::string folder = tree.folder("plain folder");
    IconCache cache(NotificationCenter::shared(), &IconCache::read, oneDisk());
    Posts posts(cache);

    cache.icon(text, false);
    cache.icon(unknown, false);
    cache.icon(folder, true);
    test::runTask(cache.loaded());

    EXPECT_TRUE(posts.paths.empty());
    EXPECT_TRUE(same(cache.icon(text, false), cache.icon(mime("text/plain"))));
    EXPECT_TRUE(same(cache.icon(unknown, false), cache.icon(mime("application/octet-stream"))));
    EXPECT_TRUE(same(cache.icon(folder, true), cache.icon(mime("inode/directory"))));
}

// Mixes two files whose own icon differs from the shown one with a text file whose icon does not.
// The single post must name the first two and leave the third out.
TEST(IconCache, OwnIconsThatDifferAreKeptAndAnnouncedTogether)
{
    test::TempTree tree;
    const std::string trashFolder = tree.folder("bin");
    tree.file("bin/.directory", "[Desktop Entry]\nIcon=user-trash\n");
    const std::string image = tree.file("no-extension", kPngHead);
    const std::string text = tree.file("c.txt", "words\n");
    IconCache cache(NotificationCenter::shared(), &IconCache::read, oneDisk());
    Posts posts(cache);

    // Until their own icons arrive they show their types' icons.
    EXPECT_TRUE(same(cache.icon(trashFolder, true), cache.icon(mime("inode/directory"))));
    EXPECT_TRUE(same(cache.icon(image, false), cache.icon(mime("application/octet-stream"))));
    cache.icon(text, false);
    test::runTask(cache.loaded());

    ASSERT_EQ(posts.paths.size(), 1u);
    EXPECT_EQ(posts.paths[0], (IconCache::PathSet{trashFolder, image}));
    // Compared by what is drawn, since the icon that was read in and the one made here need not
    // share a key.
    EXPECT_EQ(IconCache::pixels(cache.icon(trashFolder, true)), IconCache::pixels(QIcon::fromTheme("user-trash")));
    EXPECT_EQ(IconCache::pixels(cache.icon(image, false)), IconCache::pixels(cache.icon(mime("image/png"))));
}

// The read returns nothing, so each answer rests on the arguments alone. The suffix is matched
// whatever its case, as photo.PNG shows, and both flags win over it: Album.zip as a folder is
// inode/directory, and shortcut.txt as a link is inode/symlink.
TEST(IconCache, ShownTypeComesFromTheNameTheFolderFlagOrTheLink)
{
    IconCache cache(NotificationCenter::shared(), [](std::vector<std::string>) { return IconCache::Results(); }, oneDisk());
    const struct {
        const char* path;
        bool folder;
        bool link;
        const char* type;
    } cases[] = {
        {"/nowhere/photo.PNG", false, false, "image/png"},
        {"/nowhere/archive.zip", false, false, "application/zip"},
        {"/nowhere/file.no-such-extension", false, false, "application/octet-stream"},
        {"/nowhere/Album.zip", true, false, "inode/directory"},
        {"/nowhere/shortcut.txt", false, true, "inode/symlink"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same(cache.icon(c.path, c.folder, c.link), cache.icon(mime(c.type)))) << c.path;
}

// The stray file has no suffix but holds a PNG header, so its result would differ from the shown
// icon and be posted if the cache took it in.
TEST(IconCache, AResultForAPathNobodyWaitsForIsDropped)
{
    test::TempTree tree;
    const std::string asked = tree.file("asked.txt", "a\n");
    const std::string stray = tree.file("stray", kPngHead);
    CountingRead read;
    // Has to come before function(), which copies the list.
    read.extra = {stray};
    IconCache cache(NotificationCenter::shared(), read.function(), oneDisk());
    Posts posts(cache);

    cache.icon(asked, false);
    test::runTask(cache.loaded());
    EXPECT_TRUE(posts.paths.empty());
    cache.icon(stray, false);   // not kept: read now
    test::runTask(cache.loaded());
    // A second batch proves that the stray result of the first was not kept; had it been, the
    // count would still be 1.
    EXPECT_EQ(read.taken().size(), 2u);
}

// Calls the static read directly to see which alternative it picks for each path, then goes
// through the cache for the icon itself. The suffix counts in any case, as Meeting.ONE shows.
TEST(IconCache, KnownDocumentsAreDrawnUnlessTheFileHasACustomIcon)
{
    test::TempTree tree;
    const std::string section = tree.file("Meeting.ONE", kBinary);
    const std::string missing = tree.path("gone.one");
    const std::string toc = tree.file("Notebook.onetoc2", kBinary);
    IconCache cache(NotificationCenter::shared(), &IconCache::read, oneDisk());
    const auto found = IconCache::read({section, missing, toc});

    ASSERT_EQ(found.size(), 3u);
    // Asserted first because std::get throws when another alternative is held.
    ASSERT_TRUE(std::holds_alternative<KnownDocument::Kind>(found.at(section)));
    EXPECT_EQ(std::get<KnownDocument::Kind>(found.at(section)).symbol, QStringLiteral("book.closed.fill"));
    EXPECT_EQ(std::get<KnownDocument::Kind>(found.at(toc)).symbol, QStringLiteral("list.bullet"));
    // A file whose type cannot be read gets the system's icon.
    EXPECT_TRUE(std::holds_alternative<IconCache::MadeElsewhere>(found.at(missing)));

    cache.icon(section, false);
    test::runTask(cache.loaded());
    EXPECT_TRUE(same(cache.icon(section, false), cache.documentIcon(KnownDocument::kinds().value("one"))));

    // The same file gave a known kind above; with the flag set, the custom icon takes precedence.
    // This part comes last so that a file system without user attributes skips only this check.
    if (!setFinderInfo(toc, 32, 0x04))
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    EXPECT_TRUE(std::holds_alternative<IconCache::MadeElsewhere>(IconCache::read({toc}).at(toc)));
}

// The attribute counts only when it is exactly 32 bytes long and has bit 0x04 set in byte 8. The
// value 0xfb sets every bit but that one, and the 16 and 40 byte values carry the right bit but
// the wrong length.
TEST(IconCache, CustomIconFlagNeedsAllOfTheFinderInformation)
{
    test::TempTree tree;
    const std::string probe = tree.file("probe");
    // Tries the attribute on a spare file first, so a file system that refuses it leads to a skip
    // instead of a row of failures.
    if (!setFinderInfo(probe, 32, 0))
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    const struct {
        const char* name;
        std::size_t size;
        unsigned char flags;
        bool custom;
    } cases[] = {
        {"flag", 32, 0x04, true},
        {"other flags", 32, 0xfb, false},
        {"short", 16, 0x04, false},
        {"long", 40, 0x04, false},
    };
    for (const auto& c : cases) {
        const std::string path = tree.file(c.name);
        ASSERT_TRUE(setFinderInfo(path, c.size, c.flags));
        EXPECT_EQ(IconCache::hasCustomIcon(path), c.custom) << c.name;
    }
    EXPECT_FALSE(IconCache::hasCustomIcon(tree.file("none")));
    // The link's own information counts, not its target's.
    EXPECT_FALSE(IconCache::hasCustomIcon(tree.symlink("link", tree.path("flag"))));
}

// Checks the drawn document at chosen points: colour in the middle of the symbol, none of it above
// or below, and something of the page further up.
TEST(IconCache, DocumentIconCarriesItsSymbolInTheLowerPart)
{
    IconCache cache(NotificationCenter::shared(), [](std::vector<std::string>) { return IconCache::Results(); }, oneDisk());
    const auto kind = KnownDocument::kinds().value("one");
    const QIcon icon = cache.documentIcon(kind);
    // The same key on the second call shows that the drawing is kept and not made anew.
    EXPECT_TRUE(same(icon, cache.documentIcon(kind)));

    const QImage image = drawn(icon);
    const QColor indigo(88, 86, 214);
    // The symbol is 0.38 of the side, its lower edge a fifth of the side above the bottom.
    EXPECT_TRUE(near(image.pixelColor(128, 156), indigo)) << image.pixelColor(128, 156).name().toStdString();
    // Samples rows 0 to 96, all above the symbol's upper edge near 107.5; row 220 below lies under
    // its lower edge.
    for (int y = 0; y < 100; y += 4)
        EXPECT_FALSE(near(image.pixelColor(128, y), indigo)) << y;
    EXPECT_FALSE(near(image.pixelColor(128, 220), indigo));
    EXPECT_GT(image.pixelColor(128, 60).alpha(), 0);   // the generic document underneath
}

// Finds the box around the visible pixels and compares the margins on opposite sides, then looks
// at one filled symbol and one that does not exist.
TEST(IconCache, BadgesAreCentredInTheirColourAndDrawnOnce)
{
    IconCache cache(NotificationCenter::shared(), [](std::vector<std::string>) { return IconCache::Results(); }, oneDisk());
    const QString symbol = containerSymbol(ContainerIconMark::stopped);
    EXPECT_EQ(symbol, QStringLiteral("shippingbox"));
    const QIcon stopped = cache.markedIcon(symbol, ContainerIconMark::stopped);
    EXPECT_TRUE(same(stopped, cache.markedIcon(symbol, ContainerIconMark::stopped)));
    EXPECT_FALSE(same(stopped, cache.markedIcon(symbol, ContainerIconMark::running)));

    const QImage image = drawn(stopped);
    ASSERT_EQ(image.size(), QSize(256, 256));
    // Starts as an inside-out box. If no pixel is visible, right stays at -1 and left at 256, and
    // the check after the loops stops the test.
    int left = 256, right = -1, top = 256, bottom = -1;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            // Pixels with an alpha from 128 to 200 belong to the smoothed edge: they widen the box
            // but are not checked for colour, as near() would reject them.
            if (c.alpha() > 200) {
                EXPECT_TRUE(near(c, QColor(142, 142, 147))) << x << "," << y;
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, left);
    // left is the number of empty columns before the symbol and 255 - right the number after it. A
    // box from 30 to 224 leaves 30 and 31, which is within the two pixels allowed.
    EXPECT_LE(std::abs(left - (255 - right)), 2);
    EXPECT_LE(std::abs(top - (255 - bottom)), 2);
    EXPECT_GT(right - left, 256 * 0.6);   // 0.82 of the side, less the symbol's own margin

    const QImage running = drawn(cache.markedIcon(stackSymbol(ContainerIconMark::running), ContainerIconMark::running));
    // Inside the top layer of the stack.
    EXPECT_TRUE(near(running.pixelColor(128, 82), QColor(52, 199, 89)));
    // A symbol nobody can draw leaves an empty image.
    const QImage none = drawn(cache.markedIcon(QStringLiteral("no.such.symbol"), ContainerIconMark::changing));
    // Looks at every eighth pixel in both directions, which is 1024 points.
    for (int y = 0; y < 256; y += 8)
        for (int x = 0; x < 256; x += 8)
            ASSERT_EQ(none.pixelColor(x, y).alpha(), 0);
}

// The current-icon calls return an optional: empty means cancelled, while a finished call holds an
// icon. Unlike icon(), they give the file's own icon straight away instead of the type's.
TEST(IconCache, CurrentIconsReadNowAndAnswerNothingWhenCancelled)
{
    test::TempTree tree;
    const std::string section = tree.file("x.one", kBinary);
    const std::string image = tree.file("picture", kPngHead);
    CountingRead read;
    IconCache cache(NotificationCenter::shared(), read.function(), oneDisk());

    const auto icons = test::runTask(cache.currentIcons({section, image}));
    ASSERT_TRUE(icons);
    EXPECT_TRUE(same(icons->at(section), cache.documentIcon(KnownDocument::kinds().value("one"))));
    EXPECT_EQ(IconCache::pixels(icons->at(image)), IconCache::pixels(cache.icon(mime("image/png"))));
    // The counting read sees only what goes through the cache's queue, so an empty list shows that
    // these calls do their own reading.
    EXPECT_TRUE(read.taken().empty());   // not through the batches

    const auto one = test::runTask(cache.currentIcon(image));
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->isNull());

    CancelSource source;
    // Cancelled before any call starts, so all three must come back empty. The uncancelled call
    // after them shows that the cache still works.
    source.cancel();
    EXPECT_FALSE(test::runTask(cache.currentIcons({image}, source.token())));
    EXPECT_FALSE(test::runTask(cache.currentIcon(image, source.token())));
    EXPECT_FALSE(test::runTask(cache.togetherIcon({image, section}, source.token())));

    const auto together = test::runTask(cache.togetherIcon({image, section}));
    ASSERT_TRUE(together);
    EXPECT_TRUE(IconCache::pixels(*together));
}

// Three folders name a picture, a FIFO and an endless device as their icon. Only the picture may
// be used; the other two must fall back to the folder icon without holding up the batch they share
// with it.
TEST(IconCache, AFolderEntryMayNameAnImageFileButNothingThatBlocks)
{
    test::TempTree tree;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(220, 20, 20));
    const std::string picture = tree.path("red.png");
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
    const std::string painted = tree.folder("painted");
    tree.file("painted/.directory", "[Desktop Entry]\nIcon=" + picture + "\n");
    const std::string piped = tree.folder("piped");
    // Opening a FIFO for reading waits for a writer, and there is none here, so a plain open would
    // never return.
    tree.file("piped/.directory", "[Desktop Entry]\nIcon=" + tree.fifo("pipe") + "\n");
    const std::string device = tree.folder("device");
    // Reading this device never reaches an end, so a reader that looks for one would not finish.
    tree.file("device/.directory", "[Desktop Entry]\nIcon=/dev/zero\n");
    IconCache cache(NotificationCenter::shared(), &IconCache::read, oneDisk());
    Posts posts(cache);

    for (const auto& folder : {painted, piped, device})
        cache.icon(folder, true);
    test::runTask(cache.loaded());

    ASSERT_EQ(posts.paths.size(), 1u);
    EXPECT_EQ(posts.paths[0], IconCache::PathSet{painted});
    const QImage shown = drawn(cache.icon(painted, true), 32);
    // The middle is taken from the real size, as the 16 pixel picture may not be enlarged to the
    // 32 asked for.
    EXPECT_TRUE(near(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(220, 20, 20)));
    EXPECT_TRUE(same(cache.icon(piped, true), cache.icon(mime("inode/directory"))));
    EXPECT_TRUE(same(cache.icon(device, true), cache.icon(mime("inode/directory"))));
}

// A file whose name gives its type is never opened for its icon: the database would prefer the
// name to the bytes anyway, and on a network mount reading them downloads them. A FIFO would hold
// an open forever; should the read ever wait on it, a writer lets it go after ten seconds.
TEST(IconCache, AFileWhoseNameGivesItsTypeIsNotOpened)
{
    test::TempTree tree;
    // The bytes say PNG and the name says text. If the bytes counted, the icon would change and a
    // post would follow.
    const std::string text = tree.file("notes.txt", kPngHead);
    const std::string pipe = tree.fifo("x.txt");
    // Atomic because the hooks may count from another thread than the one running the test.
    std::atomic<int> opens {0};
    test::OpenHook textHook(text, [&] { ++opens; });
    test::OpenHook pipeHook(pipe, [&] { ++opens; });
    IconCache cache(NotificationCenter::shared(), &IconCache::read, oneDisk());
    Posts posts(cache);

    const std::optional<FileEntry> piped = FileEntry::fromURL(URL::fileURL(pipe));
    ASSERT_TRUE(piped && piped->contentType());
    const QIcon pipeIcon = cache.icon(pipe, false, false, piped->contentType());
    const QIcon textIcon = cache.icon(text, false);
    EXPECT_TRUE(same(pipeIcon, cache.icon(*piped->contentType())));
    EXPECT_TRUE(same(textIcon, cache.icon(mime("text/plain"))));

    // A watchdog lets a read stuck on the FIFO through after 10 s, holding the writer open until
    // the loading has ended.
    std::mutex lock;
    std::condition_variable changed;
    bool settled = false;
    std::atomic<bool> released {false};
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        // The predicate is checked before waiting, so a loading that ended before this thread got
        // here is noticed at once. True means it ended in time, and the FIFO is left alone.
        if (changed.wait_for(guard, std::chrono::seconds(10), [&] { return settled; }))
            return;
        released = true;
        // On Linux, opening a FIFO for both reading and writing does not wait for another side,
        // and it counts as the writer a blocked reader needs.
        const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return settled; });
        ::close(writer);
    });
    // The limit is longer than the watchdog's ten seconds, so a stuck read is let go and reported
    // through released before this wait gives up.
    test::runTask(cache.loaded(), std::chrono::seconds(30));
    {
        std::lock_guard guard(lock);
        // Set under the lock so that the watchdog cannot miss the change between checking the
        // predicate and going to sleep.
        settled = true;
    }
    changed.notify_all();
    // The thread uses locals of this test and must end before they do; destroying a std::thread
    // that was not joined would also end the program.
    watchdog.join();

    EXPECT_FALSE(released) << "the icon read waited on the FIFO";
    EXPECT_TRUE(posts.paths.empty());
    EXPECT_TRUE(same(cache.icon(text, false), textIcon));
    EXPECT_TRUE(same(cache.icon(pipe, false), pipeIcon));
    // Only the count of opens depends on the hooks. Without them it would stay at 0 and prove
    // nothing, so the test is marked as skipped rather than passed.
    if (!textHook.isActive())
        GTEST_SKIP() << "opens cannot be watched here (fanotify needs CAP_SYS_ADMIN)";
    EXPECT_EQ(opens.load(), 0) << "a file whose name gives its type was opened";
}

// Without a suffix, a file on a local disk is known by its first bytes; a file of a kernel
// interface, like one on a network mount, is known by its name alone.
TEST(IconCache, OnlyFilesOnLocalDisksAreSniffed)
{
    test::TempTree tree;
    const std::string picture = tree.file("picture", kPngHead);
    // A text file without a suffix. Kept at application/octet-stream, it shows that its content
    // did not decide the type.
    const std::string status = "/proc/self/status";
    IconCache cache(NotificationCenter::shared(), &IconCache::read, oneDisk());
    Posts posts(cache);
    cache.icon(picture, false);
    cache.icon(status, false);
    test::runTask(cache.loaded());

    ASSERT_EQ(posts.paths.size(), 1u);
    EXPECT_EQ(posts.paths[0], IconCache::PathSet {picture});
    EXPECT_EQ(IconCache::pixels(cache.icon(picture, false)), IconCache::pixels(cache.icon(mime("image/png"))));
    EXPECT_TRUE(same(cache.icon(status, false), cache.icon(mime("application/octet-stream"))));
}

// The symbols are gathered from the functions and the table that supply them, so a kind added to
// KnownDocument::kinds() is covered without a change here. Names that occur twice are simply drawn
// again.
TEST(IconCache, EverySymbolTheProgramNamesCanBeDrawn)
{
    IconCache cache(NotificationCenter::shared(), [](std::vector<std::string>) { return IconCache::Results(); }, oneDisk());
    QStringList symbols = {QStringLiteral("folder"), QStringLiteral("trash")};
    for (auto mark : {ContainerIconMark::running, ContainerIconMark::changing, ContainerIconMark::stopped})
        symbols << containerSymbol(mark) << stackSymbol(mark);
    for (const auto& kind : KnownDocument::kinds())
        symbols << kind.symbol;
    for (const QString& symbol : symbols) {
        const auto print = IconCache::pixels(cache.markedIcon(symbol, ContainerIconMark::running));
        // Must hold before the value is used below, since pixels() may return an empty optional.
        ASSERT_TRUE(print) << symbol.toStdString();
        // An empty drawing is all zero bytes, so it is compared with a block of zeros of the same
        // length; one byte that differs is enough to pass.
        EXPECT_NE(*print, QByteArray(print->size(), '\0')) << symbol.toStdString() << " drew nothing";
    }
}
