#include "Desktop/OpenWithApp.h"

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
    const MimeApplications::Choice choice = MimeApplications::forFile(url.path());
    std::vector<Listed> listed;
    for (const MimeApplications::Application& application : choice.applications) {
        if (int(listed.size()) >= limit)
            break;
        FinderLook::Source source;
        source.name = application.entry.name;
        if (application.entry.icon.startsWith(u'/'))
            source.iconFile = application.entry.icon;
        else if (!application.entry.icon.isEmpty())
            source.iconNames << application.entry.icon;
        source.iconNames << QStringLiteral("application-x-executable");
        listed.push_back({URL::fileURL(application.entry.file), std::move(source), application.id == choice.defaultID});
    }
    return listed;
}

} // namespace

QCoro::Task<std::vector<OpenWithApp>> OpenWithApp::all(URL url, int limit)
{
    auto reading = [url, limit] { return list(url, std::max(limit, 0)); };
    const std::vector<Listed> listed = co_await OwnThread::run(std::move(reading));
    std::vector<OpenWithApp> apps;
    apps.reserve(listed.size());
    for (const Listed& item : listed)
        apps.push_back(OpenWithApp {item.url, FinderLook::draw(item.source), item.isDefault});
    co_return apps;
}

} // namespace vf
