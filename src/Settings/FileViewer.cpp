#include "Settings/FileViewer.h"

#include "Platform/Error.h"
#include "Platform/MimeAppsList.h"

#include <QCoreApplication>

namespace vf::FileViewer {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("FileViewer", text);
}

} // namespace

bool isVellFiles(const Environment& environment)
{
    return MimeApplications::forType(QString::fromLatin1(folderType), environment).defaultID
        == QString::fromLatin1(desktopID);
}

State state(const Environment& environment)
{
    State now;
    now.installed = MimeApplications::application(QString::fromLatin1(desktopID), environment).has_value();
    now.isVellFiles = isVellFiles(environment);
    if (!now.installed)
        now.problem = tr("Install VellFiles to make it the default file browser.");
    return now;
}

State setVellFiles(bool on, const Environment& environment)
{
    State before = state(environment);
    // Without our entry the desktop could not start us for a folder: nothing is claimed.
    if (on && !before.installed)
        return before;
    QString failure;
    try {
        if (on)
            MimeAppsList::putFirst(QString::fromLatin1(folderType), QString::fromLatin1(desktopID), environment);
        else
            MimeAppsList::remove(QString::fromLatin1(folderType), QString::fromLatin1(desktopID), environment);
    } catch (const Error& error) {
        failure = error.message();
    }
    State after = state(environment);
    if (!failure.isEmpty())
        after.problem = tr("The default file browser couldn’t be changed: %1").arg(failure);
    else if (after.isVellFiles != on)
        after.problem = tr("Another setting of your desktop overrides this choice.");
    return after;
}

} // namespace vf::FileViewer
