#include "Platform/DesktopAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

#include <gio/gio.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcAppearance, "vellfiles.appearance")

// The portal is usually running already; one that is still starting answers later.
constexpr int kPortalWaitMs = 500;

// The portal's Read answers with the value in a variant inside a variant (1.16); a later
// portal or the signal may give one level only.
std::optional<unsigned> schemeOf(QVariant value)
{
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    return ok ? std::optional(scheme) : std::nullopt;
}

// A GNOME schema when it is installed with the key: making settings of a missing schema or
// reading a missing key aborts the process.
GSettings* gnomeSettings(const char* schemaId, const char* key)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return nullptr;
    GSettings* settings = nullptr;
    if (g_settings_schema_has_key(schema, key))
        settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    return settings;
}

} // namespace

// GNOME's settings and their change signals, which arrive on the main loop (Qt runs GLib's).
struct DesktopAppearance::Watch {
    GSettings* interface = gnomeSettings("org.gnome.desktop.interface", "color-scheme");
    GSettings* a11y = gnomeSettings("org.gnome.desktop.a11y.interface", "high-contrast");

    explicit Watch(DesktopAppearance* owner)
    {
        for (GSettings* settings : {interface, a11y}) {
            if (settings)
                g_signal_connect(settings, "changed", G_CALLBACK(&Watch::settingsChanged), owner);
        }
    }
    ~Watch()
    {
        for (GSettings* settings : {interface, a11y}) {
            if (settings) {
                g_signal_handlers_disconnect_matched(settings, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                     reinterpret_cast<gpointer>(&Watch::settingsChanged), nullptr);
                g_object_unref(settings);
            }
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool gnomeDark() const
    {
        if (!interface)
            return false;
        gchar* scheme = g_settings_get_string(interface, "color-scheme");
        const bool dark = qstrcmp(scheme, "prefer-dark") == 0;
        g_free(scheme);
        return dark;
    }
    bool highContrast() const { return a11y && g_settings_get_boolean(a11y, "high-contrast"); }

    static void settingsChanged(GSettings*, const gchar*, gpointer owner)
    {
        static_cast<DesktopAppearance*>(owner)->readGnome();
    }
};

DesktopAppearance::Preferred DesktopAppearance::preferredFrom(qint64 theme) noexcept
{
    switch (theme) {
    case 1:
        return Preferred::light;
    case 2:
        return Preferred::dark;
    default:
        return Preferred::system;
    }
}

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_watch(std::make_unique<Watch>(this))
{
    m_gnomeDark = m_watch->gnomeDark();
    m_highContrast = m_watch->highContrast();
    if (bus.isConnected())
        askPortal(bus);
}

DesktopAppearance::~DesktopAppearance() = default;

bool DesktopAppearance::desktopDark() const noexcept
{
    return m_portalScheme ? *m_portalScheme == 1 : m_gnomeDark;
}

bool DesktopAppearance::dark() const noexcept
{
    switch (m_preferred) {
    case Preferred::light:
        return false;
    case Preferred::dark:
        return true;
    case Preferred::system:
        break;
    }
    return desktopDark();
}

template <typename Change>
void DesktopAppearance::updating(Change&& change)
{
    const bool wasDark = dark();
    const bool wasHigh = m_highContrast;
    change();
    if (dark() != wasDark || m_highContrast != wasHigh)
        Q_EMIT changed();
}

void DesktopAppearance::setPreferred(Preferred preferred)
{
    updating([&] { m_preferred = preferred; });
}

void DesktopAppearance::askPortal(QDBusConnection& bus)
{
    const QString service = QString::fromLatin1(portalService);
    const QString path = QString::fromLatin1(portalPath);
    const QString interface = QString::fromLatin1(portalInterface);
    // Subscribed before asking, so a change between the answer and the subscription is not lost.
    // QtDBus finds the slot's argument types by name, which Qt 6.4 knows only once registered.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
    read << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
    const QDBusMessage reply = bus.call(read, QDBus::Block, kPortalWaitMs);
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
        // A portal still starting: its answer counts when it comes, unless a change came first.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            if (!m_portalScheme)
                updating([&] { takePortalReply(call->reply()); });
        });
        return;
    }
    takePortalReply(reply);
}

void DesktopAppearance::takePortalReply(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCDebug(lcAppearance) << "no portal appearance:" << reply.errorName();
        return;
    }
    if (const std::optional<unsigned> scheme = schemeOf(reply.arguments().constFirst()))
        m_portalScheme = scheme;
}

void DesktopAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != QLatin1String(appearanceGroup) || key != QLatin1String(colorSchemeKey))
        return;
    if (const std::optional<unsigned> scheme = schemeOf(value.variant()))
        updating([&] { m_portalScheme = scheme; });
}

void DesktopAppearance::readGnome()
{
    updating([&] {
        m_gnomeDark = m_watch->gnomeDark();
        m_highContrast = m_watch->highContrast();
    });
}

} // namespace vf
