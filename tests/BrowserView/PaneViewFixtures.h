#pragma once

#include "Browser/BrowserServices.h"
#include "App/ServiceAssembly.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/NameCellField.h"
#include "BrowserView/PaneNameEditor.h"
#include "History/OperationLog.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/NoApplications.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vf::test {

// The message box that is up now, waited for; none when none comes.
inline QMessageBox* activeMessageBox()
{
    QMessageBox* box = nullptr;
    waitUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr; });
    return box;
}
// Service containers over a test's preferences, one per pane, each reading folders its own way.
class PaneServices {
public:
    PaneServices(Prefs& prefs, const std::string& visitsPath, CopyProviders copies = CopyProviders())
        : m_visitsDefaults(QString::fromStdString(visitsPath)), m_visits(m_visitsDefaults),
          m_queue(prefs, ServiceAssembly::history(), std::move(copies))
    {
    }

    // Without a reader, the live one over the queue's copy providers.
    BrowserServices& make(std::optional<DirectoryReader> reader = std::nullopt, BrowserServices::Parts parts = {})
    {
        parts.transfers = &m_queue;
        parts.visits = &m_visits;
        if (reader)
            parts.directories = std::move(*reader);
        m_made.push_back(std::make_unique<BrowserServices>(assembled(std::move(parts))));
        return *m_made.back();
    }

private:
    UserDefaults m_visitsDefaults;
    Frecency m_visits;
    TransferQueue m_queue;
    std::vector<std::unique_ptr<BrowserServices>> m_made;
};

// A window that writes down what its panes tell it.
class RecordingWindow final : public QObject, public BrowserViewControllerDelegate {
public:
    std::vector<URL> navigated;
    std::vector<URL> columnLocations;
    std::vector<std::pair<URL, URL>> landed;   // landed, asked
    int contentChanges = 0;
    int selectionChanges = 0;
    int statusRefreshes = 0;
    std::vector<std::pair<URL, int>> springLoaded;   // folder, drag
    // Runs inside the next content change, once.
    std::function<void(BrowserViewController&)> duringContentChange;
    // Runs at every change of content or selection, as a window's refresh does.
    std::function<void(BrowserViewController&)> refresh;

    void browserNavigateTo(BrowserViewController&, const URL& folder) override { navigated.push_back(folder); }
    void browserLandedAt(BrowserViewController&, const URL& at, const URL& asked) override
    {
        landed.emplace_back(at, asked);
    }
    void browserColumnLocationChanged(BrowserViewController&, const URL& folder) override
    {
        columnLocations.push_back(folder);
    }
    void browserSelectionDidChange(BrowserViewController& browser) override
    {
        ++selectionChanges;
        if (refresh)
            refresh(browser);
    }
    void browserContentDidChange(BrowserViewController& browser) override
    {
        ++contentChanges;
        if (refresh)
            refresh(browser);
        if (auto hook = std::exchange(duringContentChange, nullptr))
            hook(browser);
    }
    void refreshStatus() override { ++statusRefreshes; }
    void browserSpringLoadTo(BrowserViewController&, const URL& folder, int drag) override
    {
        springLoaded.emplace_back(folder, drag);
    }
};

// Takes the URLs the system would open, so that nothing is launched.
class OpenedURLs final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

class PaneViewTest : public ::testing::Test {
protected:
    TempTree tree;
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.paneview.tests")};
    PaneServices services {prefs, tree.path("visits")};
    RecordingWindow window;

    std::unique_ptr<BrowserViewController> pane(DirectoryReader reader)
    {
        auto controller = std::make_unique<BrowserViewController>(services.make(std::move(reader)), nullptr,
                                                                  kNoApplications);
        controller->setDelegate(&window);
        // Stands in for the rename operation: without one no rename is offered.
        QObject::connect(controller.get(), &BrowserViewController::renameCommitted, [](const URL&, const std::string&) {});
        controller->view()->resize(900, 400);
        controller->view()->show();
        return controller;
    }

    static QLineEdit* editorOf(BrowserViewController& pane)
    {
        const auto field = std::dynamic_pointer_cast<NameCellField>(pane.nameEditor().renaming().field());
        return field ? field->editor() : nullptr;
    }

    static QStringList names(BrowserViewController& pane)
    {
        QStringList shown;
        for (const auto& node : pane.model().rows())
            shown << QString::fromStdString(node->entry.name());
        return shown;
    }
};

} // namespace vf::test
