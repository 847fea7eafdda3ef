/*
 * Sets up a shelf well with its own preferences, operation log and transfer queue, plus helpers
 * that create files, read the shelf's names and build drag data. The well checks its items in the
 * background, so tests wait for checked() before relying on the result.
 */
#pragma once

#include "History/OperationLog.h"
#include "Icons/IconCache.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "ShelfView/ShelfWell.h"

#include "TestSupport/PrivateHistory.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vf::test {

// A well over an icon cache and a transfer queue of the test's own, and files in a temp tree.
class ShelfFixture : public ::testing::Test {
protected:
    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    TempTree storageFolder;
    std::unique_ptr<OperationLog> log = privateLog(storageFolder);
    TransferQueue queue {prefs, *log, CopyProviders()};
    IconCache icons {NotificationCenter::shared()};
    ShelfWell well {icons, CopyProviders()};

    // The members are destroyed after this body. Waiting here lets a running check and pending log
    // writes finish while the well, the log and the temp folders still exist.
    ~ShelfFixture() override
    {
        waitUntil([&] { return !well.isChecking(); });
        OperationLog::waitForWrites();
    }

    URL file(const std::string& name)
    {
        // The name doubles as the file's content, so files with different names also differ in
        // content.
        return URL::fileURL(tree.file(name, name));
    }
    std::vector<URL> files(const std::vector<std::string>& names)
    {
        std::vector<URL> urls;
        for (const std::string& name : names)
            urls.push_back(file(name));
        return urls;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> shown;
        for (const URL& item : well.items())
            shown.push_back(item.lastPathComponent());
        return shown;
    }
    // The well's check ran to its end.
    bool checked() { return waitUntil([&] { return !well.isChecking(); }); }

    // The caller owns the returned object, as it has no parent.
    static QMimeData* fileData(const std::vector<URL>& urls)
    {
        auto* data = new QMimeData;
        QList<QUrl> list;
        for (const URL& url : urls)
            list.push_back(url.toQUrl());
        data->setUrls(list);
        return data;
    }
};

} // namespace vf::test
