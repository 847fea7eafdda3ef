/*
 * Finds the cloud folders below a home folder and tells which of them an item lies in. Discovery
 * collects the drive folder and the visible folders under the providers path, then sorts them by
 * display name; the overload without a home finds none. providerRoot and contains work on path
 * text, which systemPath first brings to one spelling on both sides.
 */
#include "Cloud/CloudFolders.h"

#include "Files/ChosenFile.h"
#include "Files/FileStatus.h"
#include "Platform/Error.h"
#include "Support/PathSpelling.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace vf {

namespace {

std::string systemPath(const URL& url)
{
    return PathSpelling::system(PathSpelling::shortSpelling(url));
}

} // namespace

QCoro::Task<std::vector<CloudFolder>> CloudFolders::discover()
{
    co_return std::vector<CloudFolder> {};
}

std::vector<CloudFolder> CloudFolders::discover(const URL& home)
{
    if (!home.isFileURL())
        return {};
    std::vector<URL> candidates;
    const URL drive = home.appendingPathComponent(drivePath, true);
    try {
        // Opened only to learn whether it can be opened as a folder. The result is dropped at
        // once, and a failure just leaves the drive out.
        ChosenFile::openDirectory(drive.path());
        candidates.push_back(drive);
    } catch (const PosixError&) {
    }
    const URL storage = home.appendingPathComponent(providersPath, true);
    try {
        const FileDescriptor folder = ChosenFile::openDirectory(storage.path());
        std::vector<std::string> names;
        try {
            // Names are assigned only when the listing succeeds, so a failed one adds no providers
            // and the drive found above is still returned.
            names = ChosenFile::names(folder.get());
        } catch (const PosixError&) {
        }
        for (const std::string& name : names) {
            if (name.starts_with('.'))
                continue;
            const auto status = FileStatus::at(folder.get(), name);
            if (status && FileStatus::isFolder(*status))
                candidates.push_back(storage.appendingPathComponent(name, true));
        }
    } catch (const PosixError&) {
    }
    std::vector<CloudFolder> found;
    for (const URL& url : candidates)
        found.push_back({url, url.displayName()});
    // As the browser's name order: the C locale's collator has no numeric mode.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Numeric mode puts Drive 2 before Drive 10.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Titles that compare equal, such as two that differ only in case, keep the order in which
    // they were found.
    std::stable_sort(found.begin(), found.end(), [&collator](const CloudFolder& a, const CloudFolder& b) {
        return collator.compare(a.title, b.title) < 0;
    });
    return found;
}

std::optional<URL> CloudFolders::providerRoot(const URL& item, const URL& home)
{
    if (!item.isFileURL() || !home.isFileURL())
        return std::nullopt;
    const URL storage = URL::fileURL(systemPath(home.appendingPathComponent(providersPath, true)), true);
    // The slash keeps a sibling whose name merely starts the same from matching.
    const std::string prefix = storage.path() + '/';
    const std::string path = systemPath(item);
    if (!path.starts_with(prefix))
        return std::nullopt;
    const std::string rest = path.substr(prefix.size());
    const auto start = rest.find_first_not_of('/');
    if (start == std::string::npos)
        return std::nullopt;
    const auto end = rest.find('/', start);
    // If the rest is Foo/a, start is 0 and end is 3, which gives Foo. Without a further slash,
    // npos makes substr take everything from start on.
    return storage.appendingPathComponent(rest.substr(start, end == std::string::npos ? end : end - start), true);
}

bool CloudFolders::contains(const URL& item, const URL& folder)
{
    if (!item.isFileURL() || !folder.isFileURL())
        return false;
    const std::string inner = systemPath(item);
    std::string outer = systemPath(folder);
    if (inner == outer)
        return true;
    // Folder /a/b must not contain /a/bc, so the prefix has to end in a slash; the root already
    // does and gets no second one.
    if (!outer.ends_with('/'))
        outer += '/';
    return inner.starts_with(outer);
}

} // namespace vf
