#include "BrowserView/ClipboardCommands.h"

#include "Copies/CopyProviders.h"
#include "Desktop/Clipboard.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QClipboard>
#include <QStringList>

namespace vf {

void ClipboardCommands::copy(std::vector<URL> items)
{
    if (!m_pane)
        return;
    std::vector<URL> inCopies;
    for (const URL& item : items) {
        if (m_context->copies().contains(item))
            inCopies.push_back(item);
    }
    if (inCopies.empty()) {
        m_context->clipboard().write(items, false);
        return;
    }
    // The clipboard takes the items at once as references: Paste here fetches them, and another
    // program that asks for files starts their fetch and gets them staged once it has ended.
    auto staging = std::make_shared<Staging>();
    Clipboard::Files files = [pane = m_pane, context = m_context, items, inCopies = std::move(inCopies),
                              staging]() -> std::optional<std::vector<URL>> {
        if (staging->staged)
            return staging->staged;
        // A fetch under way, or ended well and being staged, is not started again.
        const bool running = staging->fetch && staging->fetch->state() != TransferState::failed
            && staging->fetch->state() != TransferState::cancelled;
        if (!running && pane) {
            const CopyProviders copies = context->copies();
            // The staging keeps its fetch: the fetch holds it weakly, or neither would ever go.
            auto job = std::make_shared<CopyFetchJob>(inCopies, copies, [copies, items, weak = std::weak_ptr(staging)] {
                if (std::shared_ptr<Staging> waiting = weak.lock())
                    spawn(stage(copies, items, std::move(waiting)), "clipboard staging");
            });
            staging->fetch = job;
            context->addFetch(std::move(job));
        }
        return std::nullopt;
    };
    m_context->clipboard().writeReferences(items, std::move(files));
}

QCoro::Task<void> ClipboardCommands::stage(CopyProviders copies, std::vector<URL> items, std::shared_ptr<Staging> staging)
{
    auto work = [copies = std::move(copies), items = std::move(items)] { return copies.stageForClipboard(items); };
    std::vector<URL> staged = co_await OwnThread::run(std::move(work));
    if (!staged.empty())
        staging->staged = std::move(staged);
    else
        staging->fetch.reset();   // nothing could be staged: the next ask tries again
}

void ClipboardCommands::paste(const URL& into, bool forceMove)
{
    if (!m_pane)
        return;
    Clipboard& clipboard = m_context->clipboard();
    const Clipboard::Reading reading = clipboard.read();
    if (reading.urls.empty())
        return;
    const bool toServer = m_context->isInServerCopies(into);
    const bool move = reading.isCut || forceMove;
    std::vector<URL> inCopies;
    for (const URL& item : reading.urls) {
        if (m_context->copies().contains(item))
            inCopies.push_back(item);
    }
    if (toServer) {
        m_context->copyToServer(reading.urls, into, move);
    } else if (!inCopies.empty() && !reading.isCut) {
        // Copied items of a server or container are fetched by a job of their own, then copied
        // in (a copy stays where it is); the other items go at once.
        std::vector<URL> plain;
        for (const URL& item : reading.urls) {
            if (!m_context->copies().contains(item))
                plain.push_back(item);
        }
        if (!plain.empty())
            m_context->transfer(std::move(plain), into, move);
        m_context->addFetch(std::make_shared<CopyFetchJob>(
            inCopies, m_context->copies(), [pane = m_pane, context = m_context, inCopies, into] {
                if (pane)
                    context->transfer(inCopies, into, false);
            }));
        return;
    } else {
        m_context->transfer(reading.urls, into, move);
    }
    // A cut pasted onto a server keeps its marks until the server has them.
    if (!reading.isCut || toServer)
        return;
    if (reading.isForeignCut)
        clipboard.clear(reading.changeCount);   // as the program that cut them expects
    else
        clipboard.clearCut();
}

QString ClipboardCommands::pathText(std::string_view path)
{
    if (isValidUTF8(path))
        return QString::fromUtf8(path.data(), qsizetype(path.size()));
    return displayString(path);
}

void ClipboardCommands::copyPaths(const std::vector<URL>& items)
{
    if (!m_pane)
        return;
    QStringList lines;
    for (const URL& item : items) {
        if (const auto path = m_context->copies().clipboardPath(item))
            lines.push_back(pathText(*path));
    }
    if (lines.isEmpty()) {
        m_context->beep();
        return;
    }
    // Straight onto the clipboard: the program's own record of files goes stale with it.
    if (QClipboard* pasteboard = m_context->clipboard().pasteboard())
        pasteboard->setText(lines.join(QLatin1Char('\n')), QClipboard::Clipboard);
}

} // namespace vf
