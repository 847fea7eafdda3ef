#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace vf {

// One pass that fetches the items of a read-only copy ahead of need: a few downloads at a time,
// the fetched items told of in batches as they end. Runs on the caller's actor.
namespace EagerFetches {

struct Pass {
    // Downloads at once.
    int atOnce = 1;
    // A batch is told of once it holds this many items; the rest at the end.
    std::size_t batch = 1;
    // Whether a failed fetch stops the pass from starting more (a server that may be gone is not
    // dialled again and again); those already running still end.
    bool stopOnFailure = false;
    // What an error that escapes a fetch is logged under.
    const char* label = "EagerFetches";
};

// Fetches every item with `fetch` (true when it fetched the item) until `token` is cancelled,
// giving `announce` the fetched items in batches; a failed item stays a placeholder and only
// counts as a failure (a cancelled one is none). True when an item failed.
QCoro::Task<bool> run(std::vector<URL> items, Pass pass, std::function<QCoro::Task<bool>(URL)> fetch,
                      std::function<QCoro::Task<void>(std::vector<URL>)> announce, CancelToken token);

} // namespace EagerFetches
} // namespace vf
