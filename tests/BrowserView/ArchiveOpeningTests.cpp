/*
 * Checks, from tables of cases, when opening an archive asks first and which names open as folders
 * by default.
 */
#include "BrowserView/ArchiveOpening.h"
#include "BrowserView/PaneContextMenu.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(ArchiveOpening, OnlyABigOrUncountedArchiveAsksFirst)
{
    struct Case {
        std::int64_t bytes;
        bool complete;
        bool limited;
        bool asks;
    };
    // The bound itself does not ask: 2'147'483'648 bytes opens at once, one byte more asks.
    const Case cases[] = {
        {2'147'483'648, true, false, false},
        {2'147'483'649, true, false, true},
        {1, false, true, true},      // counting stopped by a limit: "holds at least"
        {0, false, true, false},
        {9'000'000'000, false, false, false},   // no lower bound, never asked
    };
    for (const Case& c : cases) {
        ArchiveSurvey survey;
        survey.bytes = c.bytes;
        survey.complete = c.complete;
        survey.limited = c.limited;
        EXPECT_EQ(ArchiveOpening::asksFirst(survey), c.asks) << c.bytes << " " << c.complete;
    }
}

TEST(ArchiveOpening, ArchiveNamesOpenAsFoldersByDefault)
{
    // Letter case is ignored in A.ZIP; ".zip" and "zip" have no name before an extension, and x.gz
    // lacks the tar part that report.tar.gz has.
    const std::pair<const char*, bool> cases[] = {
        {"report.tar.gz", true}, {"A.ZIP", true}, {"x.tgz", true}, {"x.7z", true}, {"x.rar", true},
        {"x.tar.Z", true}, {"notes.txt", false}, {".zip", false}, {"x.gz", false}, {"zip", false},
    };
    for (const auto& [name, browsable] : cases)
        EXPECT_EQ(PaneContextMenu::browsableByDefault(name), browsable) << name;
}

} // namespace
} // namespace vf
