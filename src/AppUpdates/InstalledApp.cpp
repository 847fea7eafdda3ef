/*
 * Named constructors build a Source: each sets the case and only the fields that belong to it,
 * leaving the others at their defaults, so two sources of one case compare equal when their own
 * data does.
 */
#include "AppUpdates/InstalledApp.h"

namespace vf {

InstalledApp::Source InstalledApp::Source::feed(QUrl url, QString assetPattern)
{
    Source source(Case::feed);
    source.m_url = std::move(url);
    // The Flatpak id shares this field, so kind() decides how it reads.
    source.m_text = std::move(assetPattern);
    return source;
}

InstalledApp::Source InstalledApp::Source::flatpak(QString applicationID)
{
    Source source(Case::flatpak);
    source.m_text = std::move(applicationID);
    return source;
}

InstalledApp::Source InstalledApp::Source::itself(bool hasUpdater)
{
    Source source(Case::itself);
    source.m_hasUpdater = hasUpdater;
    return source;
}

InstalledApp::Source InstalledApp::Source::refusedFeed()
{
    return Source(Case::refusedFeed);
}

InstalledApp::Source InstalledApp::Source::systemPackage(std::string package)
{
    Source source(Case::systemPackage);
    source.m_package = std::move(package);
    return source;
}

InstalledApp::Source InstalledApp::Source::unreadable()
{
    return Source(Case::unreadable);
}

} // namespace vf
