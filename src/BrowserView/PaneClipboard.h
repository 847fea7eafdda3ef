#pragma once

#include "BrowserView/ClipboardCommands.h"
#include "Platform/URL.h"

#include <QByteArray>
#include <QObject>

#include <optional>
#include <vector>

namespace vf {

class BrowserServices;
class PaneFileCommands;
class PaneServers;

// What the clipboard commands need from their pane.
class PaneClipboardHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    // Where pasted items go; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // The folder the pane reads, also while results are shown.
    virtual std::optional<URL> shownFolder() const = 0;

protected:
    ~PaneClipboardHost() = default;
};

// A pane's Copy, Cut, Paste, Paste and Move and Copy Path, over the clipboard commands. Main
// thread only.
class PaneClipboard final : public QObject, private ClipboardCommands::Context {
public:
    // Transfers go through the pane's file commands (which ask about clashes on the pane's window
    // and select what they made); uploads onto a server, or moves within one, through its servers.
    PaneClipboard(PaneClipboardHost& host, BrowserServices& services, PaneFileCommands& files, PaneServers& servers);

    // One of the clipboard actions ("copy:", "cut:", "paste:", "pasteAndMove:", "copyPath:").
    void perform(const QByteArray& action);
    bool hasFiles() const;

private:
    Clipboard& clipboard() override;
    const CopyProviders& copies() override;
    bool isInServerCopies(const URL& folder) override;
    void addFetch(std::shared_ptr<CopyFetchJob> job) override;
    void transfer(std::vector<URL> items, URL into, bool move) override;
    void copyToServer(std::vector<URL> items, URL into, bool move) override;
    void beep() override;

    PaneClipboardHost& m_host;
    BrowserServices& m_services;
    PaneFileCommands& m_files;
    PaneServers& m_servers;
    // Holds this object weakly: nothing runs once the pane is gone.
    ClipboardCommands m_commands;
};

} // namespace vf
