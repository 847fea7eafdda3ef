#pragma once

#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// Keeps local copies of remote folders (a server's or a container's) that are read like local
// folders once brought up to date. Implementations are immutable and usable on any thread; the
// asynchronous operations hand their work to the actor that owns the copy tree.
class CopyProvider {
public:
    virtual ~CopyProvider() = default;

    // Whether the URL lies in this provider's copy tree (its root included); no disk access.
    virtual bool contains(const URL& url) const = 0;
    // Whether the item is a placeholder that has not been fetched yet.
    virtual bool isPlaceholder(const URL& url) const = 0;
    // Prepares a limited copy of the folder for a preview; its failure is the caller's.
    virtual QCoro::Task<void> previewFolder(URL folder) = 0;
    // Brings the copy of the folder up to date before it is read; never fails (the provider
    // keeps its own failures).
    virtual QCoro::Task<void> refresh(URL folder) = 0;
    // The folder and everything below it are to be listed again on their next read.
    virtual QCoro::Task<void> invalidate(URL folder) = 0;
    // Brings the item into the copy tree, listing the folders that lead to it, and answers
    // whether it is there now. A provider that lists as it reads has nothing to bring.
    virtual QCoro::Task<bool> reveal(URL url)
    {
        static_cast<void>(url);
        co_return true;
    }
    // Fetches the content of the placeholders among the items; may fail.
    virtual QCoro::Task<void> fetch(std::vector<URL> items)
    {
        static_cast<void>(items);
        co_return;
    }
    // Fetches placeholders of a selection in order while their recorded sizes together stay
    // within `limit` bytes; never fails.
    virtual QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit)
    {
        static_cast<void>(items);
        static_cast<void>(limit);
        co_return;
    }
    // Fetches everything at and below the items so they can be copied out; may fail.
    virtual QCoro::Task<void> prepareForCopying(std::vector<URL> items)
    {
        static_cast<void>(items);
        co_return;
    }
    // What to tell the user about a failure concerning the item.
    virtual QString message(const Error& error, const URL& item) const
    {
        static_cast<void>(item);
        return error.message();
    }
    // The path shown for an item of the copy (where it is on the server or in the container);
    // none when its owner is unknown.
    virtual std::optional<QString> displayPath(const URL& url) const
    {
        static_cast<void>(url);
        return std::nullopt;
    }
    // The name of the server or container holding the item; none when it is unknown.
    virtual std::optional<QString> sourceName(const URL& url) const
    {
        static_cast<void>(url);
        return std::nullopt;
    }
    // The path text Copy Path gives for an item of the copy (its path on the server or in the
    // container); none when it has none.
    virtual std::optional<std::string> clipboardPath(const URL& url) const
    {
        const auto shown = displayPath(url);
        if (!shown)
            return std::nullopt;
        return shown->toStdString();
    }
    // Copies a fetched item out of the copy tree for the clipboard and answers where the copy is;
    // none when it could not. Blocking: called off the main thread.
    virtual std::optional<URL> stageForClipboard(const URL& url) const
    {
        static_cast<void>(url);
        return std::nullopt;
    }
};

} // namespace vf
