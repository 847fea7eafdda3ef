#pragma once

#include "Model/FileEntry.h"
#include "Platform/Alert.h"
#include "Platform/URL.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class AlertWindow;
class PaneArchives;
class PaneFetches;
class PaneSelectionFacts;

// What opening needs from its pane.
class PaneOpeningHost {
public:
    // The selection as the current mode shows it.
    virtual PaneSelectionFacts& selectionFacts() = 0;
    // Placeholders are fetched and unlisted links resolved through it before anything opens.
    virtual PaneFetches& fetches() = 0;
    virtual std::shared_ptr<AlertWindow> alertWindow() = 0;
    // The window goes to the folder; nothing while the pane has no window.
    virtual void openFolder(const URL& folder) = 0;
    // The terminal the user chose (a desktop-file id), for applications that run in one.
    virtual std::optional<QString> chosenTerminal() const = 0;
    // An entry opened alone that opens as a folder (an archive, when the preference says so) is
    // shown that way by the archives.
    virtual PaneArchives& archives() = 0;

protected:
    ~PaneOpeningHost() = default;
};

// Opening what a pane shows: folders go to the window, documents to a file opener (by default
// the guarded opener, reporting on the pane's window), Open With to an application. Main thread only.
class PaneOpening final : public QObject {
public:
    // Opens a document (never a folder) with whatever the system opens it with.
    using FileOpener = std::function<void(const URL&)>;
    // Opens the files with the application whose desktop entry is at the URL.
    using ApplicationOpener = std::function<void(const std::vector<URL>& urls, const URL& application)>;

    explicit PaneOpening(PaneOpeningHost& host);

    void openSelection();
    void open(std::vector<FileEntry> entries, FileOpener fileOpener = {});
    // The selection goes to the application the item's data names (a URL); nothing without a
    // selection or an application.
    void openWithApplication(const QVariant& application);
    void open(std::vector<URL> urls, URL application, ApplicationOpener opener = {});

    // Hands a document to the guarded opener; when it is refused, cannot be opened or its type has
    // no application, says why on the window `window` gives once the answer is there.
    static void openWithSystem(const URL& url, std::function<std::shared_ptr<AlertWindow>()> window);
    // Starts the application's Exec line with the files as arguments of their own, no shell; one
    // that runs in a terminal starts in the user's (the chosen one first). What could not start
    // goes to `failed`, on the thread that starts it.
    static void openWithEntry(const std::vector<URL>& urls, const URL& application,
                              const std::optional<QString>& chosenTerminal = std::nullopt,
                              std::function<void(QString message)> failed = {});

private:
    // Says on the pane's window why an application did not start.
    void reportFailure(const QString& message);
    void dispatchOpen(const std::vector<FileEntry>& entries, const std::vector<FileEntry>& aliasedFolders,
                      const FileOpener& fileOpener);

    PaneOpeningHost& m_host;
};

} // namespace vf
