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
    // The clipboard changes only once every placeholder is fetched; a failed or cancelled fetch
    // leaves it as it was.
    m_context->addFetch(std::make_shared<CopyFetchJob>(
        std::move(inCopies), m_context->copies(), [pane = m_pane, context = m_context, items = std::move(items)] {
            if (pane)
                spawn(stageAndWrite(pane, context, items), "clipboard staging");
        }));
}

QCoro::Task<void> ClipboardCommands::stageAndWrite(QPointer<QObject> pane, Context* context, std::vector<URL> items)
{
    auto stage = [copies = context->copies(), items = std::move(items)] { return copies.stageForClipboard(items); };
    const std::vector<URL> staged = co_await OwnThread::run(std::move(stage));
    if (!pane || staged.empty())
        co_return;
    context->clipboard().write(staged, false);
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
    if (toServer)
        m_context->copyToServer(reading.urls, into, move);
    else
        m_context->transfer(reading.urls, into, move);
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
