/*
 * Builds the list of applications that can open a file, each with its look and whether it is the
 * default. A blocking step merges the desktop's choice with the application set for this one file;
 * the asynchronous path runs it on another thread and then draws the icons. The single-default
 * lookup shares that step, so both agree on the order.
 */
#include "Desktop/OpenWithApp.h"

#include "Files/FileInfoEditing.h"
#include "Platform/MimeApplications.h"
#include "Support/OwnThread.h"

namespace vf {

namespace {

struct Listed {
    URL url;
    FinderLook::Source source;
    bool isDefault = false;
};

std::vector<Listed> list(const URL& url, int limit)
{
    MimeApplications::Choice choice = MimeApplications::forFile(url.path());
    // The application chosen for this one file in VellFiles comes first and is its default.
    if (const std::optional<MimeApplications::Application> own = OpenWithApp::forThisFile(url)) {
        // Dropped before it is inserted in front, so an application the desktop also lists does
        // not appear twice.
        std::erase_if(choice.applications, [&own](const auto& application) { return application.id == own->id; });
        choice.applications.insert(choice.applications.begin(), *own);
        choice.defaultID = own->id;
    }
    std::vector<Listed> listed;
    for (const MimeApplications::Application& application : choice.applications) {
        if (int(listed.size()) >= limit)
            break;
        listed.push_back({URL::fileURL(application.entry.file), FinderLook::source(application.entry),
                          application.id == choice.defaultID});
    }
    return listed;
}

} // namespace

std::optional<MimeApplications::Application> OpenWithApp::forThisFile(const URL& url)
{
    const QString id = FileInfoEditing::openWith(url.path());
    if (id.isEmpty())
        return std::nullopt;
    return MimeApplications::application(id);
}

std::optional<OpenWithApp::Found> OpenWithApp::findDefault(const URL& url)
{
    // One item is enough because a default stands first; a first item that is not the default
    // means there is none.
    std::vector<Listed> listed = list(url, 1);
    if (listed.empty() || !listed.front().isDefault)
        return std::nullopt;
    return Found {std::move(listed.front().url), std::move(listed.front().source)};
}

QCoro::Task<std::vector<OpenWithApp>> OpenWithApp::all(URL url, int limit)
{
    // Holds copies, since it runs on another thread; a negative limit becomes 0 and gives an empty
    // list.
    auto reading = [url, limit] { return list(url, std::max(limit, 0)); };
    const std::vector<Listed> listed = co_await OwnThread::run(std::move(reading));
    std::vector<OpenWithApp> apps;
    apps.reserve(listed.size());
    for (const Listed& item : listed)
        apps.push_back(OpenWithApp {item.url, FinderLook::draw(item.source), item.isDefault});
    co_return apps;
}

} // namespace vf
