/*
 * Fills a reader's function slots, either with calls into DirectoryLoader that share one set of
 * copy providers, or with functions the caller supplies. A caller that gives only a listing
 * function still gets a batch read: its whole listing arrives as one batch.
 */
#include "Browser/DirectoryReader.h"

namespace vf {

namespace {

// Takes its arguments by value, so the coroutine frame owns them across both awaits. If the
// listing throws, `receive` is not called.
QCoro::Task<void> deliverWhole(DirectoryReader::ListingFunction listing, URL folder, bool showHidden,
                               ApplicationsFolders applications, DirectoryLoader::Receive receive, CancelToken token)
{
    Listing whole = co_await listing(std::move(folder), showHidden, std::move(applications), std::move(token));
    // Marked complete, since DirectoryReadSession ends a read without a complete batch as corrupt.
    // Three entries make one batch of three, which becomes the outcome with no progress before it.
    DirectoryLoader::Batch batch {std::move(whole.folder), std::move(whole.entries), true};
    co_await receive(std::move(batch));
}

} // namespace

DirectoryReader::DirectoryReader(CopyProviders copies)
{
    // Each function captures its own `copies`, so none refers back to this reader.
    read = [copies](URL folder, bool showHidden, ApplicationsFolders applications, CancelToken token) {
        return DirectoryLoader::load(std::move(folder), showHidden, std::move(applications), copies,
                                     std::move(token));
    };
    previewRead = [copies](URL folder, bool showHidden, ApplicationsFolders applications, CancelToken token) {
        return DirectoryLoader::loadPreview(std::move(folder), showHidden, std::move(applications), copies,
                                            kPreviewLimit, std::move(token));
    };
    readBatches = [copies](URL folder, bool showHidden, ApplicationsFolders applications,
                           DirectoryLoader::Receive receive, CancelToken token) {
        return DirectoryLoader::stream(std::move(folder), showHidden, std::move(applications), copies,
                                       std::move(receive), std::move(token));
    };
    invalidate = [copies](URL folder) { return CopyProviders::invalidate(copies, std::move(folder)); };
    readItems = [copies](std::vector<URL> items) { return DirectoryLoader::loadItems(std::move(items), copies); };
}

// `listing` is copied, not moved, because up to three functions use it.
DirectoryReader::DirectoryReader(InvalidateFunction invalidate, ListingFunction listing, BatchesFunction batches)
    : read(listing)
    , previewRead(listing)
    , invalidate(std::move(invalidate))
    , readItems([](std::vector<URL> items) { return DirectoryLoader::loadItems(std::move(items), CopyProviders()); })
{
    // Here `batches` may be empty, but DirectoryReadSession calls `readBatches` untested, so it is
    // filled either way.
    if (batches) {
        readBatches = std::move(batches);
    } else {
        readBatches = [listing](URL folder, bool showHidden, ApplicationsFolders applications,
                                DirectoryLoader::Receive receive, CancelToken token) {
            return deliverWhole(listing, std::move(folder), showHidden, std::move(applications), std::move(receive),
                                std::move(token));
        };
    }
}

} // namespace vf
