#pragma once

#include "Desktop/OpenWithApp.h"
#include "Files/FileInfoEditing.h"
#include "Inspector/InfoEditorParts.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QWidget;

namespace vf {

class AlertWindow;
class InfoEditorOpenWith;
class InfoEditorPermissions;
class SerialQueue;

// The content of the inspector's Comments, Open With and Sharing & Permissions cards for one
// item, and the changes made there: its comment here, the application that opens it and its lock
// and access in the two collaborators. What it shows is read on a thread of its own, and applied
// only while the same item is shown. Main thread.
class InfoEditor final : public QObject, private InfoEditorHost {
    Q_OBJECT
public:
    using Pinning = InfoEditorPinning;
    using NameCache = InfoEditorNames;

    struct Facts {
        Pinning choice;
        QString comment;
        bool isLocked = false;
        std::optional<FileInfoEditing::Names> names;
        std::optional<std::uint16_t> mode;
        std::optional<OpenWithApp> app;
        std::optional<QString> typeName;
        // The content type "Change All…" sets the application of.
        QString contentType;
        bool hasExtendedAccess = false;

        // Never fails: what cannot be read is absent. The blocking part runs on its own thread.
        static QCoro::Task<Facts> read(URL url, bool opensWithApps, std::shared_ptr<NameCache> names);
    };
    using ReadFacts = std::function<QCoro::Task<Facts>(URL url, bool opensWithApps)>;
    // The window the confirmations are shown on; none shows none (and changes at once).
    using AlertWindowLookup = std::function<std::shared_ptr<AlertWindow>()>;

    explicit InfoEditor(ReadFacts readFacts = {}, QObject* parent = nullptr);
    ~InfoEditor() override;

    void show(const FileEntry& entry);
    void hide();

    QWidget* commentsContent() const noexcept { return m_commentsContent; }
    QWidget* openWithContent() const;
    QWidget* permissionsContent() const;
    bool hasOpenWith() const noexcept { return m_hasOpenWith; }
    AlertWindowLookup alertWindow;

    // The kind name of a file for texts. Blocking.
    static std::optional<QString> typeName(const URL& url);
    // Whether this process may set and clear the immutable flag (asked of the kernel once).
    static bool canChangeLocked();
    static constexpr int commentSaveDelayMilliseconds = 600;
    static constexpr int savedNoteMilliseconds = 2000;

    // What is shown, for the inspector's tests.
    const std::optional<URL>& url() const noexcept { return m_url; }
    bool isLoaded() const noexcept { return m_loadedURL && m_url && *m_loadedURL == *m_url; }
    QPlainTextEdit* comments() const noexcept { return m_comments; }
    QLabel* commentsMessage() const noexcept { return m_commentsMessage; }
    InfoEditorOpenWith& openWith() const noexcept { return *m_openWith; }
    InfoEditorPermissions& permissions() const noexcept { return *m_permissions; }
    // Whether a change of lock, access or app is being made.
    bool isChanging() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Saved { unchanged, saved, failed };

    // The cards' host.
    const std::optional<URL>& shownURL() const override { return m_url; }
    bool isShownLoaded() const override { return isLoaded(); }
    bool isShownFolder() const override { return m_isFolder; }
    std::shared_ptr<AlertWindow> confirmationWindow() const override { return alertWindow ? alertWindow() : nullptr; }
    void lockShown(bool owns) override { setEnabled(owns); }
    void readAgain() override;

    void setUpComments();
    void readSettings(const URL& url, bool same);
    void apply(const Facts& facts, bool same);
    void setEnabled(bool owns);
    void beginEditing();
    void commentChanged();
    void endEditing();
    void cancelEditing();
    void saveComment(const QString& text, const std::string& path, const std::optional<Pinning>& choice);
    void commentSaved(Saved outcome, const QString& error, const std::string& path);
    void showSaved();

    static QCoro::Task<void> runRead(QPointer<InfoEditor> self, std::uint64_t generation, URL url, bool same,
                                     QCoro::Task<Facts> reading);
    static QCoro::Task<void> runSave(QPointer<InfoEditor> self, std::shared_ptr<SerialQueue> queue, QString text,
                                     std::string path, std::optional<Pinning> choice);
    static QCoro::Task<void> runRepin(QPointer<InfoEditor> self, std::shared_ptr<SerialQueue> queue, URL url);

    ReadFacts m_readFacts;
    std::shared_ptr<NameCache> m_names = std::make_shared<NameCache>();
    // Comment saves and the reads after them, in the order they were asked for.
    std::shared_ptr<SerialQueue> m_commentQueue;
    std::optional<URL> m_url;
    std::optional<URL> m_loadedURL;
    std::uint64_t m_factsGeneration = 0;
    bool m_isFolder = false;
    bool m_hasOpenWith = false;
    QString m_commentBeforeEditing;
    std::optional<Pinning> m_shownCommentChoice;
    std::optional<Pinning> m_commentChoice;
    std::string m_pendingSavePath;
    bool m_editingComment = false;
    bool m_settingComment = false;
    QTimer* m_pendingCommentSave;
    QTimer* m_savedNoteHide;
    QWidget* m_commentsContent;
    QPlainTextEdit* m_comments;
    QLabel* m_commentsMessage;
    std::unique_ptr<InfoEditorOpenWith> m_openWith;
    std::unique_ptr<InfoEditorPermissions> m_permissions;
};

} // namespace vf
