#pragma once

#include "Prefs/FolderPresentation.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace vf {

class FolderPresentationPane;
class FolderViewSettings;

// The model behind the View Options window: follows one pane, publishes its folder's name and
// presentation, and turns the window's choices into changes of that pane. Main thread only.
class FolderViewOptions final : public QObject {
    Q_OBJECT
public:
    explicit FolderViewOptions(FolderViewSettings& settings, QObject* parent = nullptr);
    ~FolderViewOptions() override;

    FolderViewSettings& settings() const noexcept { return m_settings; }
    // The pane followed now, or null once it is gone.
    FolderPresentationPane* pane() const;
    const QString& folderName() const noexcept { return m_folderName; }
    const FolderPresentation& presentation() const noexcept { return m_presentation; }
    bool canEditFolder() const noexcept { return m_canEditFolder; }

    // Follows the pane when it shares the settings' preferences (by identity), else no pane.
    void bind(FolderPresentationPane& pane);
    void unbind();
    // Re-reads the followed pane; also runs on every change of the folder presentations.
    void refresh();

    void chooseMode(BrowserViewMode mode);
    void chooseSort(SortKey key);
    void chooseAscending(bool ascending);
    void chooseIconSize(double size);
    // Removes the followed folder's own entry; the pane then refreshes this model.
    void reset();
    void useAsDefaults();

Q_SIGNALS:
    void folderNameChanged();
    void presentationChanged();
    void canEditFolderChanged();

private:
    void choose(const FolderPresentationChange& change);
    // The followed pane with a loaded, customisable folder, or null.
    FolderPresentationPane* loadedEditablePane() const;
    void detach();

    FolderViewSettings& m_settings;
    FolderPresentationPane* m_pane = nullptr;
    QPointer<QObject> m_paneObject;
    QString m_folderName;
    FolderPresentation m_presentation;
    bool m_canEditFolder = false;
};

} // namespace vf
