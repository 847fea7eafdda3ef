/*
 * Checks which pairs of source and existing item can merge, what the two ready-made resolvers
 * answer, and what a resolution says when only its decision is given. The items are real entries
 * in a temporary tree, and the resolvers' answers are awaited through runTask().
 */
#include "Transfers/TransferConflict.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(TransferConflictTest, OnlyACopyOfOnePlainFolderOntoAnotherCanMerge)
{
    test::TempTree tree;
    const URL folderA = URL::fileURL(tree.folder("a"));
    const URL folderB = URL::fileURL(tree.folder("b"));
    const URL file = URL::fileURL(tree.file("f", "x"));
    const URL link = URL::fileURL(tree.symlink("link", "b"));
    struct Case {
        TransferMode mode;
        URL source;
        URL existing;
        bool canMerge;
    };
    // Each row after the first changes one thing in it: the mode, or one side into a link or a
    // file. The link points to folder b, so a check that followed links would take it for a plain
    // folder and allow the merge.
    const Case cases[] = {
        {TransferMode::copy, folderA, folderB, true},
        {TransferMode::move, folderA, folderB, false},
        {TransferMode::copy, folderA, link, false},
        {TransferMode::copy, link, folderB, false},
        {TransferMode::copy, file, folderB, false},
        {TransferMode::copy, folderA, file, false},
    };
    for (const Case& each : cases) {
        const TransferConflict conflict{each.mode, each.source, each.existing, 1};
        EXPECT_EQ(conflict.canMerge(), each.canMerge) << each.source.path() << " → " << each.existing.path();
    }
}

TEST(TransferConflictTest, ReadyMadeResolversAnswerForAllWhateverTheConflict)
{
    test::TempTree tree;
    const URL a = URL::fileURL(tree.folder("a"));
    const URL b = URL::fileURL(tree.file("b", "x"));
    const std::pair<const ConflictResolver*, ConflictDecision> resolvers[] = {
        {&ConflictResolver::keepBoth, ConflictDecision::keepBoth},
        {&ConflictResolver::replace, ConflictDecision::replace},
    };
    for (const auto& [resolver, decision] : resolvers) {
        // The two conflicts differ in mode, source and last number, so an answer that hung on one
        // of these would fail in one of the passes.
        for (const TransferConflict& conflict : {TransferConflict{TransferMode::copy, a, a, 3},
                                                 TransferConflict{TransferMode::move, b, a, 1}}) {
            const ConflictResolution answer = test::runTask(resolver->resolve(conflict));
            EXPECT_EQ(answer.decision, decision);
            EXPECT_TRUE(answer.applyToAll);
        }
    }
}

TEST(TransferConflictTest, AResolutionAppliesToOneConflictUnlessToldOtherwise)
{
    const ConflictResolution resolution{ConflictDecision::skip};
    EXPECT_FALSE(resolution.applyToAll);
}

} // namespace
} // namespace vf
