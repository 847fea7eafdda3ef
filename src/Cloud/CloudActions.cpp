/*
 * Checks and runs two cloud actions, downloading placeholders and removing downloads. A Download
 * is prepared first, which pins its item in a ChosenFile, and is performed later through that same
 * pin; removals are narrowed by removable, then pinned and checked again by removeDownload. The
 * coroutines hand their batches to a thread of their own, where an exception becomes a Failure for
 * its item and the batch goes on. The built-in request and evict steps refuse with ENOTSUP, so any
 * other outcome needs callables passed in.
 */
#include "Cloud/CloudActions.h"

#include "Files/ChosenFile.h"
#include "Files/FileStatus.h"
#include "Platform/Account.h"
#include "Platform/Error.h"
#include "Support/OwnThread.h"

#include <set>
#include <variant>

namespace vf::CloudActions {

namespace {

[[noreturn]] void refuse(int code)
{
    throw PosixError(code);
}

void evictDownload(const URL&)
{
    refuse(ENOTSUP);
}

std::optional<CloudStatus> statusOnDisk(const URL& url)
{
    return CloudStatuses::read(url, URL::fileURL(Account::homeFolder(), true));
}

} // namespace

Download Download::prepare(const URL& url, std::optional<CloudStatus> status)
{
    if (!url.isFileURL() || !status || !CloudStatuses::isPlaceholder(*status))
        refuse(EINVAL);
    Download made {std::make_shared<ChosenFile>(url, false), *status == CloudStatus::providerOnly};
    made.chosen->withDescriptor([&made](int, const struct statx& found) {
        // With providerOnly the provider flag is set and a folder is refused; with another
        // placeholder status a folder passes. A regular file passes either way.
        const bool passes = FileStatus::isRegularFile(found) || (FileStatus::isFolder(found) && !made.provider);
        if (!passes)
            refuse(ENOTSUP);
    });
    return made;
}

void Download::perform(const Request& request) const
{
    chosen->withDescriptor([&](int, const struct statx&) { request(*chosen, provider); });
}

void request(const ChosenFile&, bool)
{
    refuse(ENOTSUP);
}

QCoro::Task<std::vector<Failure>> download(std::vector<Download> downloads, Request request)
{
    // The closure owns the items and the request, so they stay alive while the work runs on the
    // other thread.
    auto work = [downloads = std::move(downloads), request = std::move(request)] {
        std::vector<Failure> failures;
        for (const Download& item : downloads) {
            try {
                item.perform(request);
            } catch (...) {
                failures.push_back({item.chosen->url(), std::current_exception()});
            }
        }
        return failures;
    };
    co_return co_await OwnThread::run(std::move(work));
}

std::vector<URL> removable(const std::vector<URL>& urls, const StatusOf& status)
{
    std::vector<URL> chosen;
    std::set<std::string> taken;
    for (const URL& url : urls) {
        const auto found = FileStatus::ofPath(url.path());
        if (!found || FileStatus::isSymbolicLink(*found) || status(url) != CloudStatus::downloaded)
            continue;
        // URLs whose standardized paths agree count once, and the first one given is kept in its
        // own spelling.
        if (taken.insert(url.lexicallyStandardized().path()).second)
            chosen.push_back(url);
    }
    return chosen;
}

QCoro::Task<Removal> removeDownloads(std::vector<URL> urls, std::map<URL, CloudStatus> known)
{
    // A URL without a known status yields none, which is not downloaded, so it is not chosen.
    const std::vector<URL> chosen = removable(urls, [&known](const URL& url) -> std::optional<CloudStatus> {
        const auto found = known.find(url);
        if (found == known.end())
            return std::nullopt;
        return found->second;
    });
    if (chosen.empty())
        co_return Removal {};
    // No status source is passed, so removeDownload reads each status from disk again instead of
    // relying on the known ones. The list is copied because the Removal needs it after the wait.
    auto work = [chosen] { return removeDownload(chosen); };
    std::vector<Failure> failures = co_await OwnThread::run(std::move(work));
    co_return Removal {chosen, std::move(failures)};
}

std::vector<Failure> removeDownload(const std::vector<URL>& urls, const StatusOf& status, const Evict& evict)
{
    const StatusOf statusOf = status ? status : StatusOf(&statusOnDisk);
    const Evict evicting = evict ? evict : Evict(&evictDownload);
    // Every item is pinned before the first is acted on.
    std::vector<std::variant<std::shared_ptr<ChosenFile>, std::exception_ptr>> pinned;
    for (const URL& url : urls) {
        try {
            pinned.emplace_back(std::make_shared<ChosenFile>(url, false));
        } catch (...) {
            // A failed pin keeps its place as an exception, so pinned[i] still belongs to urls[i].
            // It is thrown again below and becomes that item's failure.
            pinned.emplace_back(std::current_exception());
        }
    }
    std::vector<Failure> failures;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const URL& url = urls[i];
        try {
            if (const auto* error = std::get_if<std::exception_ptr>(&pinned[i]))
                std::rethrow_exception(*error);
            // An unknown status differs from downloaded too and is refused with EPERM.
            if (statusOf(url) != CloudStatus::downloaded)
                refuse(EPERM);
            std::get<std::shared_ptr<ChosenFile>>(pinned[i])->withDescriptor([](int, const struct statx& found) {
                if (FileStatus::isSymbolicLink(found))
                    refuse(EPERM);
            });
            evicting(url);
        } catch (...) {
            failures.push_back({url, std::current_exception()});
        }
    }
    return failures;
}

} // namespace vf::CloudActions
