#pragma once

#include <QDBusConnection>
// Complete for the slot below: QtDBus matches a signal to a slot by its argument types.
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QDBusMessage;

namespace vf {

// The desktop's light or dark preference and its high-contrast setting: one appearance for the
// whole program, which Qt 6.4 does not read by itself. Dark comes from the desktop portal's
// org.freedesktop.appearance color-scheme, or, when no portal answers, from GNOME's interface
// color-scheme; high contrast from GNOME's accessibility setting (off elsewhere). Without a bus
// or those settings the desktop counts as light with normal contrast. The program's "theme"
// preference, once given, overrides the dark preference. Main thread.
class DesktopAppearance final : public QObject {
    Q_OBJECT
public:
    // The "theme" preference's values: 0 follows the desktop, 1 light, 2 dark.
    enum class Preferred { system, light, dark };
    // Any stored number that is not 1 or 2 follows the desktop (the preference has no range).
    static Preferred preferredFrom(qint64 theme) noexcept;

    // The portal's names on the session bus.
    static constexpr char portalService[] = "org.freedesktop.portal.Desktop";
    static constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char portalInterface[] = "org.freedesktop.portal.Settings";
    static constexpr char appearanceGroup[] = "org.freedesktop.appearance";
    static constexpr char colorSchemeKey[] = "color-scheme";

    // Reads the settings now, waiting a moment for the portal (a later answer still counts),
    // and follows their changes from then on.
    explicit DesktopAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopAppearance() override;

    // Dark after the preference: light or dark as preferred, else as the desktop says.
    bool dark() const noexcept;
    // What the desktop alone says about dark.
    bool desktopDark() const noexcept;
    bool highContrast() const noexcept { return m_highContrast; }
    // Whether the portal told its color-scheme; then it decides the desktop's dark.
    bool portalAnswered() const noexcept { return m_portalScheme.has_value(); }

    Preferred preferred() const noexcept { return m_preferred; }
    void setPreferred(Preferred preferred);

Q_SIGNALS:
    // dark() or highContrast() changed; emitted once per change.
    void changed();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    struct Watch;
    friend struct Watch;

    void askPortal(QDBusConnection& bus);
    void takePortalReply(const QDBusMessage& reply);
    // Reads GNOME's two settings again (also from their change signals).
    void readGnome();
    // Runs `change` and emits changed() when the outcome differs.
    template <typename Change>
    void updating(Change&& change);

    Preferred m_preferred = Preferred::system;
    // The portal's color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
    std::optional<unsigned> m_portalScheme;
    bool m_gnomeDark = false;
    bool m_highContrast = false;
    std::unique_ptr<Watch> m_watch;
};

} // namespace vf
