/*
 * Adds up the sizes of several selected items in two stages. input() turns the entries, the known
 * folder sizes and the copy and archive lookups into plain values on the main thread; sum() then
 * folds them into totals without asking any store, and read() runs that on the pool. A directory
 * without a size is either still expected or final, a choice folderOf() makes and both the totals
 * and the wording follow. texts() words a result, and calculating() stands in before there is one.
 */
#include "Inspecting/InspectorSelectionSizes.h"

#include "Copies/CopyProviders.h"
#include "Inspecting/InspectorInformation.h"
#include "Places/ArchiveCache.h"
#include "Platform/CpuPool.h"
#include "Platform/Plural.h"
#include "Platform/RunElsewhere.h"
#include "Prefs/Privacy.h"
#include "Support/Format.h"
#include "Support/Saturating.h"

#include <QCoreApplication>
#include <QLocale>

namespace vf {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("InspectorSelectionSizes", text, comment);
}

// The order of the tests matters: a copy is settled before any size is looked up, and a size
// already known wins over every reason not to measure. An empty `folderSize` means no size is
// known; an empty `canMeasure` rules nothing out.
InspectorSelectionSizes::Folder folderOf(const FileEntry& entry, const InspectorSelectionSizes::FolderSizeLookup& folderSize,
                                         const InspectorSelectionSizes::CanMeasure& canMeasure, const CopyProviders& copies)
{
    if (copies.contains(entry.url()))
        return {std::nullopt, true};
    if (std::optional<FolderSize> size = folderSize ? folderSize(entry.url()) : std::nullopt)
        return {size, false};
    // One reason is enough to make the missing size final. With none, sum() reports the total as
    // pending, so the inspector goes on saying it is calculating.
    const bool unmeasured = (canMeasure && !canMeasure(entry)) || entry.isSymlink() || entry.isVolume()
                            || Privacy::measuringWouldPrompt(entry.url(), entry.url().deletingLastPathComponent());
    return {std::nullopt, unmeasured};
}

// The running totals of one sum() call. The allocation is kept as a plain number plus a flag, and
// sum() joins the two into the optional at the end.
struct Totals {
    InspectorSelectionSizes sizes;
    std::int64_t allocated = 0;
    bool allocationKnown = true;

    void add(const FileEntry& entry, const InspectorSelectionSizes::Folder* folder, bool isCopyOrArchive)
    {
        if (entry.isFolder())
            ++sizes.folders;
        const std::optional<FolderSize> measured = folder ? folder->size : std::nullopt;
        // Anything but a directory brings its own size; a directory counts only through its
        // measured one. Each item therefore adds to the logical total, to the unmeasured count or
        // to the pending state, and to just one of them.
        if (!entry.isDirectory()) {
            if (const std::optional<std::int64_t> size = entry.size())
                sizes.logical = saturatingAdd(sizes.logical, *size);
            else if (folder && folder->unmeasured)
                ++sizes.unmeasured;
            else
                sizes.pending = true;
        } else if (measured) {
            sizes.logical = saturatingAdd(sizes.logical, measured->bytes);
        } else if (folder && folder->unmeasured) {
            ++sizes.unmeasured;
        } else {
            sizes.pending = true;
        }
        if (isCopyOrArchive)
            sizes.supportsAllocation = false;
        // A link is charged its own allocation even when it counts as a directory, so a measured
        // folder size is not used for it here.
        std::optional<std::int64_t> own;
        if (!entry.isDirectory() || entry.isSymlink())
            own = entry.allocatedSize();
        else if (measured)
            own = measured->allocatedBytes;
        // The flag never returns to true. Allocations of 4096, none and 8192 bring the running
        // number to 12288, yet sum() reports no allocation.
        if (isCopyOrArchive || !own)
            allocationKnown = false;
        else
            allocated = saturatingAdd(allocated, *own);
        if (measured && !measured->allocationComplete)
            sizes.allocationComplete = false;
    }
};

} // namespace

// Copies what the sum needs, so the result no longer depends on the lookups passed in. `archives`
// may be null; then only copies set the flag.
InspectorSelectionSizes::Input InspectorSelectionSizes::input(const std::vector<FileEntry>& entries,
                                                              const FolderSizeLookup& folderSize,
                                                              const CanMeasure& canMeasure, const CopyProviders& copies,
                                                              const ArchiveCache* archives)
{
    Input made;
    made.entries = entries;
    made.isCopyOrArchive.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        const URL url = entry.url();
        // One flag is pushed for each entry, in the same order, because sum() pairs the two
        // vectors by index.
        made.isCopyOrArchive.push_back(copies.contains(url) || (archives && archives->apparentURL(url)));
        // Only directories enter the table, so sum() finds nothing for other URLs. If a
        // directory's URL occurs twice, the later entry's state replaces the earlier one.
        if (entry.isDirectory())
            made.folders.insert_or_assign(url, folderOf(entry, folderSize, canMeasure, copies));
    }
    return made;
}

// A cancel that comes after the last check still yields a sum, so the receiver has to test the
// token again. Without entries the loop never runs and the result is zero, with a known allocation
// of 0.
std::optional<InspectorSelectionSizes> InspectorSelectionSizes::sum(const Input& input, const CancelToken& token)
{
    Totals totals;
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
        // The check falls on items 0, 64, 128 and so on; the one at 0 ends an already cancelled
        // call before any item is added.
        if (i % cancellationStride == 0 && token.isCancelled())
            return std::nullopt;
        const FileEntry& entry = input.entries[i];
        const auto found = input.folders.find(entry.url());
        // An entry without a flag counts as neither copy nor archive item, which keeps the index
        // in range.
        const bool isCopyOrArchive = i < input.isCopyOrArchive.size() && input.isCopyOrArchive[i];
        totals.add(entry, found == input.folders.end() ? nullptr : &found->second, isCopyOrArchive);
    }
    InspectorSelectionSizes sizes = totals.sizes;
    sizes.allocated = totals.allocationKnown ? std::optional(totals.allocated) : std::nullopt;
    return sizes;
}

QCoro::Task<std::optional<InspectorSelectionSizes>> InspectorSelectionSizes::read(Input input, CancelToken token)
{
    auto dispatch = [](auto job) { startOnPool(cpuPool(), std::move(job)); };
    // The job owns the input and its own copy of the token, so it refers to nothing in this
    // coroutine while it runs on the pool.
    auto work = [input = std::move(input), token] { return sum(input, token); };
    co_return co_await runElsewhere(dispatch, std::move(work));
}

QString InspectorSelectionSizes::title(std::int64_t count)
{
    const QString n = QLocale().toString(qlonglong(count));
    return plural(count, tr("%1 item", "plural").arg(n), tr("%1 items", "plural").arg(n));
}

InspectorSelectionSizes::Texts InspectorSelectionSizes::calculating(const QString& partialExplanation)
{
    const QString none = QStringLiteral("—");
    return {tr("Calculating…"),
            {{InspectorInformation::allocatedSizeTitle(), none, partialExplanation, std::nullopt},
             {InspectorInformation::logicalSizeTitle(), none, {}, std::nullopt}}};
}

InspectorSelectionSizes::Texts InspectorSelectionSizes::texts(std::int64_t count, const QString& partialExplanation) const
{
    Texts made;
    const QString total = Format::bytes(logical);
    // Without allocation the subtitle falls back to the logical total. The plus sign marks it as a
    // lower bound: a total worded "12 MB" with one unmeasured folder becomes "12 MB+".
    if (supportsAllocation)
        made.subtitle = InspectorInformation::allocationText(allocated, allocationComplete);
    else
        made.subtitle = total + (pending || unmeasured >= 1 ? QStringLiteral("+") : QString());
    QString logicalText;
    // Pending wins over unmeasured: while a size is still expected, the unmeasured count is not
    // mentioned here.
    if (pending)
        logicalText = tr("%1 (calculating…)", "Inspector: a total size still being worked out").arg(total);
    else if (unmeasured < 1)
        logicalText = total;
    else
        logicalText = plural(unmeasured, tr("%1 (%2 folder not measured)", "plural"),
                             tr("%1 (%2 folders not measured)", "plural"))
                          .arg(total, QLocale().toString(qlonglong(unmeasured)));
    if (supportsAllocation)
        made.rows.push_back({InspectorInformation::allocatedSizeTitle(), made.subtitle, partialExplanation, std::nullopt});
    made.rows.push_back({InspectorInformation::logicalSizeTitle(), logicalText, {}, std::nullopt});
    made.rows.push_back({tr("Folders", "Inspector row: how many folders are selected"),
                         QLocale().toString(qlonglong(folders)), {}, std::nullopt});
    // Files are whatever is not counted as a folder: 5 items with 2 folders give 3. `count` must
    // therefore cover the same selection as the sums.
    made.rows.push_back({tr("Files", "Inspector row: how many files are selected"),
                         QLocale().toString(qlonglong(count - folders)), {}, std::nullopt});
    return made;
}

} // namespace vf
