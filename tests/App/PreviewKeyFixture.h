#pragma once

#include "App/BrowserContextMenu.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Commands/CommandMenuItem.h"
#include "History/OperationLog.h"
#include "PreviewingView/PreviewPanel.h"
#include "PreviewingView/PreviewPanelHost.h"
#include "PreviewsView/QuickLookPanelWindow.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace vf {

using namespace std::chrono_literals;

// A real window over a folder, shown, with its list focused.
class AppPreviewKey : public test::ProgramFixture {
protected:
    // `adjust` changes the program's parts before the window is made.
    BrowserViewController& open(const std::string& folder, int rows,
                                const std::function<void(BrowserServices::Parts&)>& adjust = {})
    {
        BrowserServices::Parts parts = test::nativeParts();
        parts.contextMenus = BrowserContextMenu::forPanes();
        if (adjust)
            adjust(parts);
        m_services = std::make_unique<BrowserServices>(std::move(parts));
        delegate = std::make_unique<AppDelegate>(*m_services);
        ApplicationDelegate::set(delegate.get());
        m_window = &delegate->openWindow(URL::fileURL(folder, true));
        m_window->window()->resize(900, 520);
        m_window->window()->show();
        BrowserViewController& pane = m_window->pane().browser();
        EXPECT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == rows; }));
        m_window->window()->activateWindow();
        pane.outline()->setFocus();
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
        return pane;
    }

    void TearDown() override
    {
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(20ms);
        m_services.reset();
        OperationLog::waitForWrites();
    }

    // Where the keyboard sends a key: the focused widget, or the active window itself when none
    // of its widgets takes the focus (a photo's card).
    static QWidget* keyboardTarget()
    {
        return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        ASSERT_TRUE(test::waitUntil([] { return keyboardTarget() != nullptr; })) << "no window has the keyboard";
        QTest::keyClick(keyboardTarget(), key, modifiers);
    }
    static void pressSpace() { press(Qt::Key_Space); }
    // Waits until the keyboard is in `window` (a preview window takes it when it opens).
    static bool focusIsIn(const QWidget* window)
    {
        return test::waitUntil([window] {
            const QWidget* target = keyboardTarget();
            return target && target->window() == window;
        });
    }

    PreviewPanel* previewPanel() const
    {
        auto* host = dynamic_cast<PreviewPanelHost*>(m_services->previews().panel());
        return host ? host->window() : nullptr;
    }
    QuickLookPanelWindow* quickLook() const
    {
        return m_services->quickLookPanelExists() ? dynamic_cast<QuickLookPanelWindow*>(m_services->quickLookPanel())
                                                  : nullptr;
    }
    bool nothingPreviewed() const
    {
        const PreviewPanel* single = previewPanel();
        const QuickLookPanelWindow* several = quickLook();
        return !m_services->previews().content() && !(single && single->isVisible())
            && !(several && several->isVisible());
    }

    // The Quick Look item of the File menu as it validates when the menu opens.
    bool quickLookMenuEnabled() const
    {
        QMenu* file = test::menuNamed(*m_window, QStringLiteral("File"));
        QAction* item = file ? test::menuItem(*file, QStringLiteral("Quick Look")) : nullptr;
        if (!item)
            return false;
        Q_EMIT file->aboutToShow();
        const bool enabled = item->isEnabled();
        Q_EMIT file->aboutToHide();
        return enabled;
    }

    // Right-clicks the row of `url` and answers the menu's Get Info item (the menu stays open).
    QAction* getInfoOfContextMenu(BrowserViewController& pane, const URL& url)
    {
        QMenu* menu = test::rightClick(pane, url);
        if (!menu)
            return nullptr;
        m_menus.push_back(menu);
        return test::menuItem(*menu, QStringLiteral("Get Info"));
    }

    // What the item sends and to whom, kept beyond the menu (which goes once it closes).
    struct Sent {
        CommandResponder* target;
        CommandItem command;
    };
    static Sent sent(QAction& item) { return Sent {CommandMenuItem::target(&item), CommandMenuItem::commandItem(&item)}; }
    // Whether the item validates as enabled now (as it would when its menu shows again).
    static bool validatesEnabled(Sent sent) { return sent.target && sent.target->validateCommand(sent.command); }

    void closeMenus()
    {
        for (const QPointer<QMenu>& menu : m_menus) {
            if (menu)
                menu->close();
        }
        m_menus.clear();
    }

    std::unique_ptr<BrowserServices> m_services;
    BrowserWindowController* m_window = nullptr;
    std::vector<QPointer<QMenu>> m_menus;
};

} // namespace vf
