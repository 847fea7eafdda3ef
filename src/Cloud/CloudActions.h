#pragma once

#include "Cloud/CloudStatus.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class ChosenFile;

// Downloading cloud placeholders and removing downloads. Each item is pinned first and checked
// again by identity when acted on, so a swapped item is refused; failures are collected per item
// and returned, never thrown out of a batch. Linux has no synced drive or storage provider to
// ask: every request fails with ENOTSUP.
namespace CloudActions {

// An item and the error (a vf::Error) that stopped the action on it.
struct Failure {
    URL url;
    std::exception_ptr error;
};

// Asks for the item's content; throws.
using Request = std::function<void(const ChosenFile& chosen, bool provider)>;
using Evict = std::function<void(const URL& url)>;
using StatusOf = std::function<std::optional<CloudStatus>(const URL& url)>;

struct Download {
    std::shared_ptr<ChosenFile> chosen;
    bool provider = false;

    // EINVAL unless the status calls for a download; ENOTSUP for an item that is neither a file
    // nor (for the synced drive) a folder; the pinning's own errors.
    static Download prepare(const URL& url, std::optional<CloudStatus> status);
    // Runs the request while the item is verified to be the pinned one.
    void perform(const Request& request) const;
};

// The platform's download request.
void request(const ChosenFile& chosen, bool provider);
// Every download on one thread of its own, in order; the failures in that order.
QCoro::Task<std::vector<Failure>> download(std::vector<Download> downloads, Request request = &CloudActions::request);

// The URLs whose download can be removed: present, not links, `downloaded`, each path once.
std::vector<URL> removable(const std::vector<URL>& urls, const StatusOf& status);

struct Removal {
    std::vector<URL> chosen;
    std::vector<Failure> failures;
};
// Chooses with the known statuses, then removes those downloads off the main thread.
QCoro::Task<Removal> removeDownloads(std::vector<URL> urls, std::map<URL, CloudStatus> known);
// Pins every URL first, then per item: the status read again must be `downloaded`, the item no
// link, then it is evicted. Blocking.
std::vector<Failure> removeDownload(const std::vector<URL>& urls, const StatusOf& status = nullptr,
                                    const Evict& evict = nullptr);

} // namespace CloudActions

} // namespace vf
