/*
 * Builds file entries and listings from plain path strings and serves them through a directory
 * reader made of functions. Entries are made through one conversion from Item, and the pathsOf
 * overloads turn results back into strings, in their order, for a test to compare. The functions
 * of the scripted reader share one script object: a test fills in its batches, failure and gates,
 * starts a read, and checks the counters.
 */
#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/DirectoryReader.h"
#include "Browser/ListingUpdate.h"
#include "Browser/FileNode.h"
#include "Browser/PaneTask.h"
#include "Model/FileEntry.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vf::test {

// A made-up listed item: "/d/x" style paths, no disk access.
struct Item {
    Item(std::string path, bool directory = false, std::optional<std::int64_t> size = std::nullopt,
         bool package = false, std::optional<QString> displayName = std::nullopt,
         QString kind = QStringLiteral("Document"), std::optional<FileEntry::Date> modified = std::nullopt)
        : path(std::move(path)), directory(directory), size(size), package(package),
          displayName(std::move(displayName)), kind(std::move(kind)), modified(modified)
    {
    }
    std::string path;
    bool directory;
    std::optional<std::int64_t> size;
    bool package;
    std::optional<QString> displayName;
    QString kind;
    std::optional<FileEntry::Date> modified;
};

inline FileEntry entryOf(const Item& item)
{
    const URL url = URL::fileURL(item.path, item.directory);
    // The name is the last component of the path, so "/d/x" is called "x"; arguments that Item has
    // no field for are fixed at false or nothing.
    return FileEntry(url, url.lastPathComponent(), item.directory, item.package, false, false, false, item.size,
                     item.modified, std::nullopt, std::nullopt, item.kind, std::nullopt, item.displayName);
}

inline FileEntry file(const std::string& path, std::optional<std::int64_t> size = std::nullopt)
{
    return entryOf(Item {path, false, size});
}

// Entries named by a printf format with one int, in the scripted folder or the one given.
inline std::vector<FileEntry> scriptedItems(int count, const char* format, const std::string& in = "/scripted")
{
    std::vector<FileEntry> entries;
    // count must not be negative: the cast would turn -1 into a huge size and reserve would throw.
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[32];
        // The buffer has room for 31 characters and the terminator. A longer name is cut, which
        // could give two entries the same path. With the format "f%02d", i = 7 gives "f07".
        std::snprintf(name, sizeof name, format, i);
        entries.push_back(file(in + "/" + name));
    }
    return entries;
}

inline FileEntry folder(const std::string& path)
{
    return entryOf(Item {path, true});
}

inline std::vector<std::string> pathsOf(const std::vector<FileEntry>& entries)
{
    std::vector<std::string> paths;
    for (const auto& e : entries)
        paths.push_back(e.url().path());
    return paths;
}

inline std::vector<std::string> pathsOf(const std::vector<KeyedEntry>& entries)
{
    std::vector<std::string> paths;
    for (const auto& e : entries)
        paths.push_back(e.entry.url().path());
    return paths;
}

inline std::vector<std::string> pathsOf(const ListingUpdate& update)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < update.size(); ++i)
        paths.push_back(update.entry(i).url().path());
    return paths;
}

// A whole listing of the entries, with their name keys.
inline ListingUpdate wholeListing(std::vector<FileEntry> entries, URL folder = URL::fileURL("/d", true))
{
    return ListingUpdate::whole(std::move(folder), BrowserOrdering::keyed(std::move(entries)));
}

inline std::vector<std::string> pathsOf(const FileNodes& nodes)
{
    std::vector<std::string> paths;
    for (const auto& n : nodes)
        paths.push_back(n->entry.url().path());
    return paths;
}

// A folder read by a reader made of functions: scripted batches, an optional gate that holds
// every read until it is marked finished, and counts of what was asked.
struct ScriptedFolder {
    URL folder = URL::fileURL("/scripted", true);
    std::vector<DirectoryLoader::Batch> batches;
    std::exception_ptr failure;                // thrown instead of delivering
    std::shared_ptr<PaneTask> gate;            // reads wait for it
    std::shared_ptr<PaneTask> gateAfterFirst;  // streamed reads wait for it after the first batch
    // Both counters go up before the gate is awaited, so a test can see that a read has begun
    // while it is still held.
    int reads = 0;
    int streams = 0;
    std::vector<URL> invalidated;
};

// The script is taken by value, so the coroutine keeps it alive while it is suspended.
inline QCoro::Task<Listing> scriptedListing(std::shared_ptr<ScriptedFolder> script)
{
    ++script->reads;
    co_await PaneTask::finished(script->gate);
    // Looked at after the gate, so a test can still set the failure while the read is held.
    if (script->failure)
        std::rethrow_exception(script->failure);
    Listing listing;
    listing.folder = script->folder;
    // The batches are joined in order; their own folder and complete flag play no part in a whole
    // listing.
    for (const auto& b : script->batches)
        listing.entries.insert(listing.entries.end(), b.entries.begin(), b.entries.end());
    co_return listing;
}

inline QCoro::Task<void> scriptedBatches(std::shared_ptr<ScriptedFolder> script, DirectoryLoader::Receive receive,
                                         CancelToken token)
{
    ++script->streams;
    co_await PaneTask::finished(script->gate);
    if (script->failure)
        std::rethrow_exception(script->failure);
    bool first = true;
    // The loop keeps its place in batches across suspensions, so a test must not add or remove
    // batches while a stream is under way.
    for (const auto& batch : script->batches) {
        // Checked before each batch: with two batches and a cancellation while gateAfterFirst
        // holds the stream, the receiver gets the first batch and the second is not sent. A
        // cancellation after the last batch goes unnoticed here.
        token.throwIfCancelled();
        co_await receive(batch);
        // Awaited after a single batch too, which holds back the end of the stream.
        if (first)
            co_await PaneTask::finished(script->gateAfterFirst);
        first = false;
    }
}

inline QCoro::Task<void> scriptedInvalidate(std::shared_ptr<ScriptedFolder> script, URL folder)
{
    script->invalidated.push_back(std::move(folder));
    co_return;
}

// The lambdas copy the shared pointer, so the reader and the test look at the same script. Both
// kinds of read ignore the URL they are asked for and deliver the scripted folder; the whole read
// also ignores its token, so cancelling doesn't interrupt it.
inline DirectoryReader scriptedReader(std::shared_ptr<ScriptedFolder> script)
{
    return DirectoryReader(
        [script](URL folder) { return scriptedInvalidate(script, std::move(folder)); },
        [script](URL, bool, ApplicationsFolders, CancelToken) { return scriptedListing(script); },
        [script](URL, bool, ApplicationsFolders, DirectoryLoader::Receive receive, CancelToken token) {
            return scriptedBatches(script, std::move(receive), std::move(token));
        });
}

inline DirectoryLoader::Batch batchOf(const URL& folder, std::vector<FileEntry> entries, bool complete)
{
    return DirectoryLoader::Batch {folder, std::move(entries), complete};
}

} // namespace vf::test
