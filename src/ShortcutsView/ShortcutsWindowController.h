#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace vf {

class FrameAutosave;
class NotificationCenter;
class ShortcutStore;
class UserDefaults;

// The searchable window of the program's keyboard shortcuts and typing tricks. Entries whose
// caps are a menu command's default show what that command answers to now, and the list follows
// the user's overrides as they change. Made once and kept: closing only hides it. Main thread only.
class ShortcutsWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr char frameAutosaveName[] = "VellFilesShortcuts";
    static constexpr QSize contentSize {560, 640};
    static constexpr QSize minimumSize {460, 360};
    static constexpr int sectionSpacing = 22;
    static constexpr int headerSpacing = 8;
    static constexpr int rowSpacing = 4;

    // With `defaults` the window's frame is kept under frameAutosaveName there.
    ShortcutsWindowController(const ShortcutStore& store, NotificationCenter& notifications,
                              UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~ShortcutsWindowController() override;

    // Brings the window up, centred when it was not showing, with the search field focused.
    void show();

    QWidget* window() const noexcept { return m_window; }
    QLineEdit* search() const noexcept { return m_search; }
    // The list of section headers and rows.
    QWidget* content() const noexcept { return m_content; }

    // The caps shown for stored caps: those of the combination their command has now, one "—"
    // when it has none, the stored ones when no command has them as its default.
    static QStringList liveKeys(const QStringList& keys, const ShortcutStore& store);

private:
    void rebuild(const QString& filter);

    const ShortcutStore& m_store;
    QPointer<QWidget> m_window;
    QLineEdit* m_search = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_list = nullptr;
    FrameAutosave* m_frame = nullptr;
};

} // namespace vf
