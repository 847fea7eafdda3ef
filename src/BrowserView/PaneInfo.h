#pragma once

#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace vf {

class PaneCommands;
class PaneModes;

// What Get Info needs from its pane.
class PaneInfoHost {
public:
    // The pane a context menu's item is made in.
    virtual QObject* object() = 0;
    // Moves on whenever the pane navigates.
    virtual std::int64_t navigationRevision() const = 0;
    virtual std::vector<URL> selectedURLs() const = 0;
    // The window shows its inspector for the pane's selection; nothing while the pane has no window.
    virtual void showInspector() = 0;

protected:
    ~PaneInfoHost() = default;
};

// Get Info in a pane: the window's inspector for the selection, from the menu command or from a
// context menu's item. That item is for the selection its menu was made for, and is off once the
// pane navigated, switched its mode or changed its selection. Main thread only.
class PaneInfo final {
public:
    // What a context menu's Get Info item carries as its represented object.
    struct Target {
        QPointer<QObject> pane;
        std::int64_t revision = 0;
        BrowserViewMode mode = BrowserViewMode::list;
        std::vector<URL> urls;
    };

    // The command's own rule is the pane's commands'.
    PaneInfo(PaneInfoHost& host, const PaneModes& modes, const PaneCommands& commands);

    // The represented object of a Get Info item made for the selection `urls`.
    QVariant target(std::vector<URL> urls);
    // Whether Get Info applies: a represented object must be a target that matches this pane.
    bool canGetInfo(const QVariant& represented) const;
    // Shows the window's inspector for the selection when Get Info applies.
    void getInfo(const QVariant& represented);

private:
    bool matches(const Target& target) const;

    PaneInfoHost& m_host;
    const PaneModes& m_modes;
    const PaneCommands& m_commands;
};

} // namespace vf

Q_DECLARE_METATYPE(vf::PaneInfo::Target)
