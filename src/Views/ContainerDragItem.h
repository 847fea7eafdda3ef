#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

// A dragged item of a read-only copy, which may still be a placeholder. This system's drags
// carry no file promises, so the item reaches another program only when that program asks for
// the drag's files at the drop: it is fetched with everything below it and copied out into a
// staging folder, and the receiver gets the staged copy, never the placeholder. This program's
// own views read the item's path from its private type instead. Main thread only.
class ContainerDragItem {
public:
    // The private type: the items' paths in their copies, this program's views only.
    static constexpr char type[] = "dev.vellfiles.container-item";
    // At most this many items are fetched and copied out at a time.
    static constexpr std::size_t concurrentWrites = 2;

    // Runs the fetch of items with everything below them; without one, the providers' own.
    using Fetch = std::function<QCoro::Task<void>(std::vector<URL> items, CopyProviders copies)>;
    // What a drag carries for one URL: the URL itself, or an item of a copy.
    using Writer = std::variant<URL, ContainerDragItem>;

    // The outcome of one item's write: the staged copy, or the sentence for its failure.
    struct Written {
        URL source;
        std::optional<URL> staged;
        QString failure;
    };

    ContainerDragItem(URL source, CopyProviders copies);

    // The URL itself when no copy holds it, an item of its copy otherwise.
    static Writer writer(const URL& url, const CopyProviders& copies);

    const URL& source() const noexcept { return m_source; }
    const CopyProviders& copies() const noexcept { return m_copies; }
    // Whether other programs are offered the item as a file: a container's items are; a
    // server's items move on their server and travel in this program's own type only.
    bool isOffered() const;
    // Whether a drag may take the URL to another program: a file outside the copies, or a
    // container's item.
    static bool isOfferedOut(const URL& url, const CopyProviders& copies);

    // Fetches the item, refuses it while anything at or below it is still a placeholder, and
    // copies it out: the staged URL. Throws the fetch's or the copy's error, or PosixError(EIO)
    // for an item the fetch left incomplete.
    static QCoro::Task<URL> write(ContainerDragItem item, Fetch fetch = {});
    // Writes the items, in order and at most `concurrentWrites` at a time, then calls `done`
    // with their outcomes in the same order. A failure ends only its own item.
    static void writeAll(std::vector<ContainerDragItem> items, Fetch fetch,
                         std::function<void(std::vector<Written>)> done);

private:
    URL m_source;
    CopyProviders m_copies;
};

} // namespace vf
