#include "App/KeyringNotices.h"
#include "Platform/Alert.h"
#include "TestSupport/RunTask.h"
#include "WindowSheets/SheetPresenter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The storage calls from the thread that wants the key; the user reads it in a window, once each.
TEST(KeyringNotices, TheKeyringsQuestionAndAnUnsavedHistoryAreToldInAWindowOnce)
{
    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        return std::optional<int>(0);
    });
    KeyringNotices notices;
    std::thread([&notices] {
        notices.keyringWillAsk();
        notices.keyringWillAsk();
        notices.keyNotStored();
        notices.keyNotStored();
    }).join();
    ASSERT_TRUE(test::waitUntil([&] { return told.size() >= 2; }));
    EXPECT_EQ(told[0].message, QStringLiteral("Your keyring will ask for a password for a new keyring."));
    EXPECT_TRUE(told[0].informativeText.contains(QStringLiteral("history of file changes")))
        << told[0].informativeText.toStdString();
    EXPECT_EQ(told[1].message, QStringLiteral("The history of file changes isn’t saved."));
    test::spin(20ms);
    EXPECT_EQ(told.size(), 2u);
}

} // namespace
} // namespace vf
