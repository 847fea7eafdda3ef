/*
 * Checks the single line of information shown for an item: a count for folders, a size for audio,
 * pixel dimensions for photos and a state for container copies. immediate() answers without
 * loading and gives nullopt when a load is needed, while request() hands its line to a callback,
 * at once if it is cached and otherwise after a load. The fixture runs a real loader over a
 * temporary tree and counts media reads; the container test builds its own loader, whose media
 * reader fails the test if it is called.
 */
#include "Containers/ContainerStore.h"
#include "Previews/ItemInfoLoader.h"
#include "Support/Format.h"

#include "TestSupport/ListedContainers.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QImage>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

class ItemInfoLoaderTest : public ::testing::Test {
protected:
    FileEntry at(const std::string& relative, bool folder = false)
    {
        // The result is dereferenced unchecked, so this is for paths that fromURL accepts.
        return *FileEntry::fromURL(URL::fileURL(tree.path(relative), folder));
    }

    std::optional<QString> loaded(const FileEntry& entry, bool showHidden)
    {
        std::optional<QString> line;
        // The callback writes to the local above, so the wait has to come before the return. For a
        // cached line the callback has already run and the wait ends at once.
        loader.request(entry, showHidden, [&](const QString& text) { line = text; });
        EXPECT_TRUE(waitUntil([&] { return line.has_value(); }));
        return line;
    }

    test::TempTree tree;
    ContainerStore containers;
    int mediaReads = 0;
    // Declared last, so it is built after the containers it is given and destroyed before
    // mediaReads, which its callback increments through this.
    ItemInfoLoader loader {CopyProviders(), containers, [this](FileEntry entry, CancelToken token) {
                               ++mediaReads;
                               return MediaInfo::read(entry.url(), entry.contentType(), std::move(token));
                           }};
};

TEST_F(ItemInfoLoaderTest, FoldersCountTheirItemsWithAndWithoutHiddenOnes)
{
    // Three files, one with a leading dot: 2 items without hidden ones, 3 with them.
    for (const char* name : {"f/a", "f/.b", "f/c"})
        tree.file(name, "x");
    const FileEntry folder = at("f", true);
    EXPECT_EQ(loader.immediate(folder, false), std::nullopt) << "a count is loaded";
    EXPECT_EQ(loaded(folder, false), QStringLiteral("2 items"));
    EXPECT_EQ(loaded(folder, true), QStringLiteral("3 items"));
    // Both are kept under their own keys and come back at once.
    EXPECT_EQ(loader.immediate(folder, false), QStringLiteral("2 items"));
    EXPECT_EQ(loader.immediate(folder, true), QStringLiteral("3 items"));
    int calls = 0;
    // The false result means that no load was started, so there is nothing to wait for or hold on
    // to.
    EXPECT_FALSE(loader.request(folder, true, [&](const QString&) { ++calls; }));
    EXPECT_EQ(calls, 1) << "a cached line is handed over before returning";
}

TEST_F(ItemInfoLoaderTest, TwoViewsAskingForOneFolderShareOneLoad)
{
    tree.file("g/a", "x");
    const FileEntry folder = at("g", true);
    std::vector<QString> lines;
    // Both asks are made before the wait below, so the second finds the first still under way and
    // joins it. Each gets its own handle and its own callback, but one load is counted.
    const auto first = loader.request(folder, false, [&](const QString& l) { lines.push_back(l); });
    const auto second = loader.request(folder, false, [&](const QString& l) { lines.push_back(l); });
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(loader.loadsStarted(), 1u);
    // One item takes the singular form.
    EXPECT_EQ(lines[0], QStringLiteral("1 item"));
}

TEST_F(ItemInfoLoaderTest, AudioShowsItsSizeAtOnceAndPhotosTheirPixels)
{
    tree.file("song.mp3", std::string(2048, 'a'));
    const FileEntry audio = at("song.mp3");
    EXPECT_EQ(loader.immediate(audio, false), Format::bytes(2048));
    EXPECT_FALSE(loader.request(audio, false, nullptr)) << "audio is never loaded";

    QImage photo(4032, 3024, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(QString::fromStdString(tree.path("photo.jpg")), "JPEG", 10));
    const FileEntry picture = at("photo.jpg");
    EXPECT_EQ(loaded(picture, false), QStringLiteral("4032 × 3024"));
    // The single read is the photo's; the audio file above cost none.
    EXPECT_EQ(mediaReads, 1);
}

TEST(ItemInfoLoaderContainers, TheTopOfAContainersCopyShowsItsState)
{
    test::TempTree tree;
    // Folders directly inside this one are matched by name to the containers listed below.
    auto copies = std::make_shared<test::ListedCopies>(tree.folder("copies"));
    test::ListedContainers store;
    using State = ContainerInfo::State;
    store.setListed({test::listedContainer(QStringLiteral("a"), State::paused, std::nullopt),
                     test::listedContainer(QStringLiteral("b"), State::exited, std::nullopt),
                     test::listedContainer(QStringLiteral("c"), State::running, std::nullopt)});
    ItemInfoLoader loader(CopyProviders({}, copies), store, [](FileEntry, CancelToken) -> QCoro::Task<MediaInfo> {
        ADD_FAILURE() << "no media is read";
        co_return MediaInfo {};
    });
    const auto lineOf = [&](const std::string& relative) {
        return loader.immediate(*FileEntry::fromURL(URL::fileURL(tree.folder(relative), true)), false);
    };
    // "z" has no listed container and reads the same as the exited "b". "a/below" is inside a
    // copy, not at its top, so it gets no state line.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"copies/a", QStringLiteral("Paused")},      {"copies/b", QStringLiteral("Not Running")},
        {"copies/c", QStringLiteral("Running")},     {"copies/z", QStringLiteral("Not Running")},
        {"copies/a/below", std::nullopt},
    };
    for (const auto& [relative, line] : cases)
        EXPECT_EQ(lineOf(relative), line) << relative;
    // Never kept: a changed state shows at once.
    std::vector<ContainerInfo> changed = store.containers();
    // Index 0 is "a", the paused one, as long as the store keeps the order it was given. The
    // edited list has to be set again for the loader to see the change.
    changed[0].state = State::running;
    store.setListed(std::move(changed));
    EXPECT_EQ(lineOf("copies/a"), QStringLiteral("Running"));
}

} // namespace
} // namespace vf
