/*
 * Checks the title, message and button a pane shows in place of its rows. One table passes failed
 * reads straight to loadErrorState, the other passes whole situations to stateFor, which has to
 * choose between facts that hold together. Both functions are called directly, without a pane or a
 * disk, so a new case is just another table row.
 */
#include "BrowserView/PaneEmptyState.h"

#include "Platform/Error.h"
#include "Platform/FileError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace vf {
namespace {

// Every failed read, with and without access to protected places, in this system's words.
TEST(PaneEmptyState, AFailedReadNamesNoOtherPlatform)
{
    // The texts are compared in full, so a change of wording in the pane has to be repeated here.
    // An empty message or button means that none is expected.
    struct Case {
        const char* what;
        std::exception_ptr failure;
        // Decides between two texts for the same refusal: EACCES without access offers the privacy
        // settings, while with access it only says that permission is lacking, with no button.
        bool fullDiskAccess;
        QString title;
        QString message;
        QString button;
    };
    const QString denied = QStringLiteral("You don’t have permission to see this folder’s contents");
    // A refusal can arrive as a FileError or as a plain PosixError, and both must lead to the same
    // advice. An error with no text of its own, here EIO, gets a general title and the system's
    // message.
    const std::vector<Case> cases {
        {"refused, no access", std::make_exception_ptr(FileError(FileError::Code::noPermission, EACCES)), false,
         QStringLiteral("VellFiles can’t read this folder"),
         QStringLiteral("The system protects this location. Give VellFiles Full Disk Access to browse it."),
         QStringLiteral("Open Privacy Settings")},
        {"not permitted, no access", std::make_exception_ptr(PosixError(EPERM)), false,
         QStringLiteral("VellFiles can’t read this folder"),
         QStringLiteral("The system protects this location. Give VellFiles Full Disk Access to browse it."),
         QStringLiteral("Open Privacy Settings")},
        {"refused, access", std::make_exception_ptr(FileError(FileError::Code::noPermission, EACCES)), true, denied,
         {}, {}},
        {"gone", std::make_exception_ptr(FileError(FileError::Code::noSuchFile, ENOENT)), false,
         QStringLiteral("This folder no longer exists"), {}, {}},
        {"other", std::make_exception_ptr(PosixError(EIO)), true, QStringLiteral("Couldn’t open this folder"),
         PosixError(EIO).message(), {}},
    };
    for (const auto& c : cases) {
        const EmptyState state = PaneEmptyState::loadErrorState(c.failure, c.fullDiskAccess);
        EXPECT_TRUE(state.visible) << c.what;
        EXPECT_EQ(state.title, c.title) << c.what;
        EXPECT_EQ(state.message, c.message) << c.what;
        EXPECT_EQ(state.button, c.button) << c.what;
        // The comparisons above already fix these texts; this loop also catches a foreign name
        // that was written into the table itself.
        for (const QString& text : {state.title, state.message, state.button}) {
            EXPECT_FALSE(text.contains(QStringLiteral("macOS"), Qt::CaseInsensitive)) << c.what;
            EXPECT_FALSE(text.contains(QStringLiteral("Finder"))) << c.what;
        }
    }
}

// Which state a listing's situation shows, where several facts hold at once: batches already
// shown outweigh a read's failure, a failure outweighs an empty listing, and a filter's empty
// match outweighs empty results.
TEST(PaneEmptyState, TheSituationDecidesWhatShows)
{
    // The flags are set independently, so a row can combine facts that compete, such as failed,
    // loaded and noRows all being true.
    struct Case {
        const char* what;
        bool partialListing;
        bool failed;
        bool loaded;
        bool noRows;
        QString filter;
        bool showingResults;
        QString title;   // empty: nothing shows
    };
    // For example, "a failed read" has loaded and noRows set like "an empty folder", but its error
    // wins. Adding partialListing to the same facts gives the last row, where nothing shows.
    const std::vector<Case> cases {
        {"still reading", false, false, false, true, {}, false, {}},
        {"rows shown", false, false, true, false, {}, false, {}},
        {"an empty folder", false, false, true, true, {}, false, QStringLiteral("Empty Folder")},
        {"no results", false, false, true, true, {}, true, QStringLiteral("No Results")},
        {"a filter matching nothing in results", false, false, true, true, QStringLiteral("x"), true,
         QStringLiteral("No Matches")},
        {"a failed read", false, true, true, true, {}, false, QStringLiteral("This folder no longer exists")},
        {"a failed read before anything was listed", false, true, false, true, {}, false,
         QStringLiteral("This folder no longer exists")},
        {"a read that ended short after batches showed", true, true, true, true, {}, false, {}},
    };
    for (const Case& c : cases) {
        PaneEmptyState::Situation situation;
        situation.partialListing = c.partialListing;
        // Without a failure the error stays a null exception_ptr. With one, ENOENT gives the same
        // title as in the table of failed reads, so the two functions must agree.
        if (c.failed)
            situation.error = std::make_exception_ptr(FileError(FileError::Code::noSuchFile, ENOENT));
        situation.loaded = c.loaded;
        situation.noRows = c.noRows;
        situation.filter = c.filter;
        situation.showingResults = c.showingResults;
        const EmptyState state = PaneEmptyState::stateFor(situation);
        // Visibility is derived from the title: an empty one expects a hidden state, and the next
        // check then expects that state to carry no title either.
        EXPECT_EQ(state.visible, !c.title.isEmpty()) << c.what;
        EXPECT_EQ(state.title, c.title) << c.what;
    }
    // The filter text is put between quotation marks as typed. This filter brings its own pair, so
    // the message shows them doubled.
    PaneEmptyState::Situation filtered;
    filtered.loaded = filtered.noRows = true;
    filtered.filter = QStringLiteral("“b”");
    EXPECT_EQ(PaneEmptyState::stateFor(filtered).message,
              QStringLiteral("Nothing here matches ““b””. Press Esc to clear the filter."));
}

} // namespace
} // namespace vf
