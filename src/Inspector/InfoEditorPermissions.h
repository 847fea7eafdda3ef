#pragma once

#include "Files/FileInfoEditing.h"
#include "Inspector/InfoEditorParts.h"
#include "Platform/URL.h"

#include <QCheckBox>
#include <QComboBox>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QWidget;

namespace vf {

class InspectorRows;

// The Sharing & Permissions card of the inspector's editor: the Locked switch and the access of
// owner, group and everyone, changed through the pinned item on threads of their own and then
// read back; the owner's taking away their own access to a folder is confirmed first. Main thread.
class InfoEditorPermissions final : public QObject {
    Q_OBJECT
public:
    InfoEditorPermissions(InfoEditorHost& host, std::shared_ptr<InfoEditorNames> names, QObject* parent = nullptr);
    ~InfoEditorPermissions() override;

    QWidget* content() const noexcept { return m_content; }

    // Another item: no rows, no message.
    void clear();
    // The facts read for the shown item, pinned as `item`.
    void show(const InfoEditorPinning& item, bool isLocked, bool hasExtendedAccess,
              const std::optional<FileInfoEditing::Names>& names, const std::optional<std::uint16_t>& mode);
    void forget() { m_item.reset(); }
    void setEnabled(bool loaded, bool owns);
    bool isLocked() const noexcept { return m_lockedOn; }

    // What is shown, for tests.
    QCheckBox* locked() const noexcept { return m_locked; }
    QComboBox* accessMenu(FileInfoEditing::Who who) const;
    InspectorRows* rows() const noexcept { return m_rows; }
    QLabel* message() const noexcept { return m_message; }
    QLabel* accessNote() const noexcept { return m_accessNote; }
    bool isChanging() const noexcept { return m_changes > 0; }

private:
    struct Changed {
        std::optional<QString> error;
        std::optional<struct statx> status;
        std::optional<FileInfoEditing::Names> names;
        bool hasExtendedAccess = false;
    };

    void showRows(const std::optional<FileInfoEditing::Names>& names, const std::optional<std::uint16_t>& mode,
                  bool onlyIfChanged);
    QString whoName(FileInfoEditing::Who who) const;
    void lockedChanged(bool on);
    void accessChanged(FileInfoEditing::Who who, int index);
    void apply(FileInfoEditing::Access access, FileInfoEditing::Who who, const InfoEditorPinning& item);
    void showSettings(const InfoEditorPinning& item);
    void changed(const Changed& outcome);
    static QCoro::Task<void> run(QPointer<InfoEditorPermissions> self, URL url, bool reportsError,
                                 std::function<std::optional<QString>()> change, InfoEditorPinning item,
                                 std::shared_ptr<InfoEditorNames> names);

    InfoEditorHost& m_host;
    std::shared_ptr<InfoEditorNames> m_names;
    QWidget* m_content;
    InspectorRows* m_rows;
    QLabel* m_accessNote;
    QLabel* m_message;
    std::optional<InfoEditorPinning> m_item;
    bool m_lockedOn = false;
    bool m_hasExtendedAccess = false;
    std::optional<std::vector<QString>> m_shown;
    // The rows own their views: each rebuild makes them anew.
    QPointer<QCheckBox> m_locked;
    std::map<FileInfoEditing::Who, QPointer<QComboBox>> m_accessMenus;
    std::map<FileInfoEditing::Who, QString> m_whoNames;
    int m_changes = 0;
};

} // namespace vf
