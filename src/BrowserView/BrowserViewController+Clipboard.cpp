#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/LocalFileCommands.h"
#include "BrowserView/ClipboardCommands.h"
#include "BrowserView/FileOutlineView.h"
#include "Desktop/Clipboard.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "Support/Sounds.h"

namespace vf {

class BrowserViewController::ClipboardContext final : public ClipboardCommands::Context {
public:
    explicit ClipboardContext(BrowserViewController& pane) : m_pane(pane) {}

    Clipboard& clipboard() override { return m_pane.m_services.clipboard(); }
    const CopyProviders& copies() override { return m_pane.m_services.copies(); }
    bool isInServerCopies(const URL& folder) override { return m_pane.m_services.remote().copies().contains(folder); }
    void addFetch(CopyFetchJob job) override { m_pane.m_services.transfers().add(std::move(job)); }

    // Asks about clashes on the pane's window and selects what it made when it ends.
    void transfer(std::vector<URL> items, URL into, bool move) override
    {
        m_pane.localCommands().transfer(items, into, move);
    }

    // No server copies exist yet, so the server copy tree never holds the folder.
    void copyToServer(std::vector<URL>, URL, bool) override { beep(); }
    void beep() override { Sounds::beep(); }

private:
    BrowserViewController& m_pane;
};

ClipboardCommands& BrowserViewController::clipboardCommands()
{
    if (!m_clipboardCommands) {
        m_clipboardContext = std::make_shared<ClipboardContext>(*this);
        m_clipboardCommands = std::make_shared<ClipboardCommands>(*m_clipboardContext, this);
    }
    return *m_clipboardCommands;
}

void BrowserViewController::performClipboardCommand(const QByteArray& action)
{
    const std::optional<URL> target =
        m_ordering.isShowingResults() ? std::nullopt : m_loading.directory;
    if (action == "copy:") {
        clipboardCommands().copy(selectedURLs());
    } else if (action == "cut:") {
        m_services.clipboard().write(selectedURLs(), true);
    } else if (action == "paste:" || action == "pasteAndMove:") {
        if (target)
            clipboardCommands().paste(*target, action == "pasteAndMove:");
    } else if (action == "copyPath:") {
        std::vector<URL> items = selectedURLs();
        if (items.empty() && m_loading.directory)
            items.push_back(*m_loading.directory);
        if (!items.empty())
            clipboardCommands().copyPaths(items);
    }
}

} // namespace vf
