#pragma once

#include "Desktop/OpenWithApp.h"
#include "Files/FileInfoEditing.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QCheckBox>
#include <QComboBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace vf {

class AlertWindow;
class ChosenFile;
class InspectorRows;
class SerialQueue;

// The Open With pop-up; tells its owner before its list opens, so the full list can be read then.
class InfoEditorAppMenu final : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> aboutToShow;
    void showPopup() override;
};

// The content of the inspector's Comments, Open With and Sharing & Permissions cards for one
// item, and the changes made there: its comment, the application that opens it (this file, or
// every document of its kind), its lock and the access of owner, group and everyone. What it
// shows is read on threads of their own; changes are made there too, and a result is applied
// only while the same item is shown. Main thread.
class InfoEditor final : public QObject {
    Q_OBJECT
public:
    // The item pinned against swaps, or the errno of pinning it.
    struct Pinning {
        std::shared_ptr<ChosenFile> file;
        int error = 0;
    };

    // Owner and group names by number: the directory service is asked once per number.
    class NameCache {
    public:
        FileInfoEditing::Names names(std::uint32_t uid, std::uint32_t gid);

    private:
        std::mutex m_lock;
        std::map<std::uint32_t, QString> m_users;
        std::map<std::uint32_t, QString> m_groups;
    };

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
    QWidget* openWithContent() const noexcept { return m_openWithContent; }
    QWidget* permissionsContent() const noexcept { return m_permissionsContent; }
    bool hasOpenWith() const noexcept { return m_hasOpenWith; }
    AlertWindowLookup alertWindow;

    // The kind name of a file for texts. Blocking.
    static std::optional<QString> typeName(const URL& url);
    // Whether this process may set and clear the immutable flag (asked of the kernel once).
    static bool canChangeLocked();
    static constexpr int commentSaveDelayMilliseconds = 600;
    static constexpr int savedNoteMilliseconds = 2000;
    static constexpr int appListLimit = 40;

    // What is shown, for the inspector's tests.
    const std::optional<URL>& url() const noexcept { return m_url; }
    bool isLoaded() const noexcept { return m_loadedURL && m_url && *m_loadedURL == *m_url; }
    QPlainTextEdit* comments() const noexcept { return m_comments; }
    QComboBox* openWith() const noexcept { return m_openWith; }
    QPushButton* changeAll() const noexcept { return m_changeAll; }
    QLabel* openWithNote() const noexcept { return m_openWithNote; }
    QCheckBox* locked() const noexcept { return m_locked; }
    QComboBox* accessMenu(FileInfoEditing::Who who) const;
    InspectorRows* rows() const noexcept { return m_rows; }
    QLabel* commentsMessage() const noexcept { return m_commentsMessage; }
    QLabel* openWithMessage() const noexcept { return m_openWithMessage; }
    QLabel* permissionsMessage() const noexcept { return m_permissionsMessage; }
    QLabel* accessNote() const noexcept { return m_accessNote; }
    const std::vector<OpenWithApp>& apps() const noexcept { return m_apps; }
    bool appsComplete() const noexcept { return m_appsComplete; }
    // Whether a change of lock, access or app is being made.
    bool isChanging() const noexcept { return m_changes > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The outcome of a change made away from the main thread: the error text, none on success,
    // and the item's status read after it.
    struct Changed {
        std::optional<QString> error;
        std::optional<struct statx> status;
        std::optional<FileInfoEditing::Names> names;
        bool hasExtendedAccess = false;
    };
    enum class Saved { unchanged, saved, failed };

    void setUpComments();
    void setUpOpenWith();
    void setUpPermissions();
    void layOutContents();
    void readSettings(const URL& url, bool same);
    void apply(const Facts& facts, bool same);
    void setEnabled(bool owns);
    bool isEditingComment() const noexcept { return m_editingComment; }
    void beginEditing();
    void commentChanged();
    void endEditing();
    void cancelEditing();
    void saveComment(const QString& text, const std::string& path, const std::optional<Pinning>& choice);
    void commentSaved(Saved outcome, const QString& error, const std::string& path);
    void showSaved();
    void showApps(const std::optional<OpenWithApp>& current, const std::optional<QString>& typeName);
    void fillAppMenu();
    void menuNeedsUpdate();
    void appsRead(std::vector<OpenWithApp> apps);
    void showPermissions(const std::optional<FileInfoEditing::Names>& names, const std::optional<std::uint16_t>& mode,
                         bool onlyIfChanged);
    void finish(const std::optional<QString>& error, QLabel* label);
    QString whoName(FileInfoEditing::Who who) const;

    void openWithChanged(int index);
    void changeAllClicked();
    void lockedChanged(bool on);
    void accessChanged(FileInfoEditing::Who who, int index);
    void applyAccess(FileInfoEditing::Access access, FileInfoEditing::Who who, const Pinning& item);
    void showSettings(const Pinning& item);
    void changed(const Changed& outcome);

    static QCoro::Task<void> runRead(QPointer<InfoEditor> self, std::uint64_t generation, URL url, bool same,
                                     QCoro::Task<Facts> reading);
    static QCoro::Task<void> runAppList(QPointer<InfoEditor> self, std::uint64_t generation, URL url);
    static QCoro::Task<void> runSave(QPointer<InfoEditor> self, std::shared_ptr<SerialQueue> queue, QString text,
                                     std::string path, std::optional<Pinning> choice);
    static QCoro::Task<void> runRepin(QPointer<InfoEditor> self, std::shared_ptr<SerialQueue> queue, URL url);
    static QCoro::Task<void> runChange(QPointer<InfoEditor> self, URL url, QLabel* label,
                                       std::function<std::optional<QString>()> change, Pinning item,
                                       std::shared_ptr<NameCache> names);
    static QCoro::Task<void> runOpenWith(QPointer<InfoEditor> self, URL url, URL app, Pinning item);
    static QCoro::Task<void> runChangeAll(QPointer<InfoEditor> self, URL url, URL app, QString type);

    ReadFacts m_readFacts;
    std::shared_ptr<NameCache> m_names = std::make_shared<NameCache>();
    // Comment saves and the reads after them, in the order they were asked for.
    std::shared_ptr<SerialQueue> m_commentQueue;

    std::optional<URL> m_url;
    bool m_isFolder = false;
    QString m_commentBeforeEditing;
    std::optional<Pinning> m_shownCommentChoice;
    std::optional<Pinning> m_commentChoice;
    std::string m_pendingSavePath;
    QTimer* m_pendingCommentSave;
    QTimer* m_savedNoteHide;
    bool m_editingComment = false;
    bool m_settingComment = false;
    QWidget* m_commentsContent;
    QWidget* m_openWithContent;
    QWidget* m_permissionsContent;
    bool m_hasOpenWith = false;
    std::optional<std::vector<QString>> m_permissionsShown;
    QPlainTextEdit* m_comments;
    InfoEditorAppMenu* m_openWith;
    QPushButton* m_changeAll;
    QLabel* m_openWithNote;
    bool m_lockedOn = false;
    QPointer<QCheckBox> m_locked;
    InspectorRows* m_rows;
    std::map<FileInfoEditing::Who, QPointer<QComboBox>> m_accessMenus;
    std::map<FileInfoEditing::Who, QString> m_whoNames;
    QLabel* m_commentsMessage;
    QLabel* m_openWithMessage;
    QLabel* m_permissionsMessage;
    QLabel* m_accessNote;
    bool m_hasExtendedAccess = false;
    bool m_owns = false;
    std::vector<OpenWithApp> m_apps;
    std::optional<URL> m_currentApp;
    std::optional<QString> m_typeName;
    QString m_contentType;
    std::uint64_t m_factsGeneration = 0;
    std::uint64_t m_appsGeneration = 0;
    bool m_appsRunning = false;
    std::optional<URL> m_loadedURL;
    std::optional<Pinning> m_shownItem;
    bool m_appsComplete = false;
    int m_changes = 0;
};

} // namespace vf
