#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/TempTree.h"

#include <QList>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vf::test {

inline QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// A store over a suite in a temporary folder, with its own notification center; what it posts
// is collected in `posted`.
class PrefsFixture : public ::testing::Test {
protected:
    PrefsFixture()
    {
        QObject::connect(&prefs.notifications(), &NotificationCenter::posted, &receiver,
                         [this](const Notification& n) { posted.append(n); });
    }

    UserDefaults& defaults() { return *m_defaults; }

    TempTree tree;
    QString suite = qs(tree.path("prefs"));
    std::shared_ptr<UserDefaults> m_defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs{m_defaults, suite};
    QObject receiver;
    QList<Notification> posted;
};

} // namespace vf::test
