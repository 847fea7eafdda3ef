#include "NativeParts.h"

#include "App/AppDelegate.h"
#include "App/KeyringNotices.h"
#include "Platform/Alert.h"
#include "Platform/KeyStore.h"
#include "Storage/SecureStorageContext.h"
#include "Storage/SecureStorageFailure.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowNotices.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/NoticeBar.h"
#include "TestSupport/RunTask.h"
#include "WindowSheets/SheetPresenter.h"
#include "TestSupport/BackgroundSettled.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <memory>
#include <mutex>
#include <optional>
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
    // The thread queued all four before it ended.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(told.size(), 2u);
}

class KeyringNoticeWindow : public test::ProgramFixture {
protected:
    void TearDown() override
    {
        answerer.reset();
        test::ProgramFixture::TearDown();
    }

    // A window of folder A, shown, with every alert of the test recorded in `told` and answered.
    BrowserWindowController& openRecordingAlerts()
    {
        answerer.emplace([this](const Alert& alert, SheetPresenter::Presentation) {
            told.push_back(alert);
            return std::optional<int>(0);
        });
        BrowserWindowController& controller = delegate->openWindow(a);
        EXPECT_TRUE(test::waitUntil([&] { return test::isActive(controller.page().group()); }));
        return controller;
    }

    std::vector<Alert> told;
    std::optional<SheetPresenter::ScopedAnswerer> answerer;
};

// With a window open, the keyring's first-save note waits in the window's notice bar, once,
// until its OK: it never stops the user with an alert.
TEST_F(KeyringNoticeWindow, TheFirstSaveNoteIsANoticeOverThePanesNotAnAlert)
{
    BrowserWindowController& controller = openRecordingAlerts();
    ASSERT_FALSE(HasFailure());
    KeyringNotices notices;
    std::thread([&notices] {
        notices.keyringWillAsk();
        notices.keyringWillAsk();
    }).join();
    NoticeBar* bar = controller.split().noticeBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible() && bar->label()->text().contains("keyring"); }));
    EXPECT_TRUE(bar->label()->text().contains(QStringLiteral("history isn’t saved"))) << bar->label()->text().toStdString();
    EXPECT_TRUE(controller.notices().hasProgramNotice());
    bar->button()->click();
    EXPECT_FALSE(controller.notices().hasProgramNotice());
    EXPECT_FALSE(bar->isVisible());
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(told.empty()) << "no alert";
}

// The keyring's question and its outcome share one notice bar: kept, the note goes; not kept, the
// same bar says the history isn't saved. Neither stops the user with an alert.
TEST_F(KeyringNoticeWindow, TheOutcomeOfTheKeyringsQuestionIsTheSameNoticeNeverAnAlert)
{
    BrowserWindowController& controller = openRecordingAlerts();
    ASSERT_FALSE(HasFailure());
    NoticeBar* bar = controller.split().noticeBar();
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "not kept");
        KeyringNotices notices;
        std::thread([&notices] { notices.keyringWillAsk(); }).join();
        ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible() && bar->label()->text().contains("new keyring"); }));
        if (const QString folder = qEnvironmentVariable("VF_SCREENSHOT_DIR"); !folder.isEmpty() && kept) {
            EXPECT_TRUE(controller.window()->window()->grab().save(folder + QStringLiteral("/keyring-notice.png")));
        }
        std::thread([&notices, kept] {
            if (kept)
                notices.keyStored();
            else
                notices.keyNotStored();
        }).join();
        if (kept) {
            ASSERT_TRUE(test::waitUntil([&] { return !controller.notices().hasProgramNotice(); }));
            EXPECT_FALSE(bar->isVisible()) << "gone once the keyring holds the key";
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return bar->label()->text().startsWith("The history of file changes isn’t saved."); }))
                << bar->label()->text().toStdString();
            EXPECT_TRUE(bar->isVisible());
            bar->button()->click();
            EXPECT_FALSE(bar->isVisible());
        }
        ASSERT_TRUE(test::backgroundSettled());
        EXPECT_TRUE(told.empty()) << told.front().message.toStdString();
    }
}

// A Secret Service without a default keyring until the test makes one: asked to keep an item
// before, it asks for a new keyring and the question is cancelled.
class KeyringMadeLater final : public KeyStore {
public:
    Lookup find(const std::string&, const std::string&) override
    {
        std::lock_guard guard(m_lock);
        return m_secret;
    }
    Added add(const Item&, QByteArrayView secret) override
    {
        std::lock_guard guard(m_lock);
        if (!m_hasDefault)
            return std::unexpected(StoreError {0, "dismissed"});
        m_secret = secret.toByteArray();
        return {};
    }
    bool asksForNewKeyring() override
    {
        std::lock_guard guard(m_lock);
        return !m_hasDefault;
    }
    void makeDefault()
    {
        std::lock_guard guard(m_lock);
        m_hasDefault = true;
    }

private:
    std::mutex m_lock;
    bool m_hasDefault = false;
    std::optional<QByteArray> m_secret;
};

// The first save's question for a new keyring is cancelled, and the notice bar says the history
// isn't saved. A default keyring made later is used by the next save, and that notice goes; no
// alert at any point.
TEST_F(KeyringNoticeWindow, TheUnsavedHistoryNoticeGoesOnceAKeyringMadeLaterKeepsTheKey)
{
    BrowserWindowController& controller = openRecordingAlerts();
    ASSERT_FALSE(HasFailure());
    NoticeBar* bar = controller.split().noticeBar();

    KeyringMadeLater keyring;
    auto notices = std::make_shared<KeyringNotices>();
    auto wait = std::make_shared<SecureStorage::KeyWait>();
    const URL folder = URL::fileURL(tree.folder("store"), true);
    const SecureStorage::Context storage(folder, folder.appendingPathComponent("Caches", true),
                                         [&keyring, folder, notices, wait](SecureStorage::KeyUse use) {
                                             return SecureStorage::loadOrCreateKey(keyring, folder, use, notices.get(),
                                                                                   wait.get());
                                         });
    const URL target = storage.url("history.sealed");
    // Off the main thread, as the history's saves are.
    const auto save = [&](const char* text) {
        bool saved = false;
        std::thread([&] {
            try {
                storage.write(text, target);
                saved = true;
            } catch (const SecureStorage::Failure&) {
            }
        }).join();
        return saved;
    };

    EXPECT_FALSE(save("first"));
    ASSERT_TRUE(test::waitUntil([&] {
        return bar->isVisible() && bar->label()->text().startsWith("The history of file changes isn’t saved.");
    })) << bar->label()->text().toStdString();
    EXPECT_FALSE(save("second"));
    keyring.makeDefault();
    EXPECT_TRUE(save("third"));
    EXPECT_EQ(storage.read(target).bytes, "third");
    ASSERT_TRUE(test::waitUntil([&] { return !controller.notices().hasProgramNotice(); }));
    EXPECT_FALSE(bar->isVisible()) << "gone once the keyring holds the key";
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(told.empty()) << told.front().message.toStdString();
}

} // namespace
} // namespace vf
