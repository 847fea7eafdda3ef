/*
 * Checks how DesktopAppearance settles on dark and high contrast from the portal, from GNOME's
 * settings, or from neither, and how the program's own preference overrides the desktop. One
 * visible test starts a child process per source, with a session bus and environment made for it.
 * The DISABLED_ tests are the bodies those children run; each compares childScenario() with its
 * own name and skips if started any other way. Changes from outside arrive through the event loop,
 * so the tests wait for the new state before they count signals.
 */
#include "Platform/DesktopAppearance.h"
#include "TestSupport/ChildRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "TestSupport/TestPortal.h"

#include <QSignalSpy>
#include <QStandardPaths>

#include <gio/gio.h>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Writes a GNOME setting the way another program would, through the process's GSettings backend.
void setGnome(const char* schema, const char* key, GVariant* value)
{
    // g_settings_new aborts the process when the schema is missing, so callers check
    // gnomeSchemasInstalled() first. The caller hands over a fresh GVariant with a floating
    // reference, which g_settings_set_value takes, so it is not released here.
    GSettings* settings = g_settings_new(schema);
    g_settings_set_value(settings, key, value);
    // Writes are queued; this waits until the backend has taken them.
    g_settings_sync();
    g_object_unref(settings);
}

bool gnomeSchemasInstalled()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    for (const char* id : {"org.gnome.desktop.interface", "org.gnome.desktop.a11y.interface"}) {
        // There is no default source when no schemas are installed at all, hence the null check.
        // TRUE extends the search to parent sources. The lookup returns a reference, which is
        // released below.
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
        if (!schema)
            return false;
        g_settings_schema_unref(schema);
    }
    return true;
}

TEST(DesktopAppearanceInChild, DISABLED_Portal)
{
    if (test::childScenario() != QLatin1String("portal"))
        GTEST_SKIP() << "runs in a child of DesktopAppearance.EachSourceOnAPrivateBus";
    // The portal has to be serving before the appearance is made, as the first answers are checked
    // without waiting. The 1 is the scheme it starts with, and it reads as dark.
    test::ServedPortal portal(1);
    ASSERT_TRUE(portal.served());
    DesktopAppearance appearance;
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    EXPECT_TRUE(appearance.portalAnswered());
    EXPECT_TRUE(appearance.dark());
    EXPECT_FALSE(appearance.highContrast());

    // Another key's change is no change; the scheme's change to "no preference" is one.
    portal.onPortal([](test::TestPortal& p) { p.changeOther(); });
    // Sent after the unrelated change. Once this one has taken effect, a count of 1 shows that the
    // earlier one raised no signal.
    portal.change(0);
    ASSERT_TRUE(test::waitUntil([&] { return !appearance.dark(); }, 10s));
    EXPECT_EQ(changed.count(), 1);

    // The program's preference wins over the desktop, and gives way again.
    appearance.setPreferred(DesktopAppearance::Preferred::dark);
    EXPECT_TRUE(appearance.dark());
    EXPECT_FALSE(appearance.desktopDark());
    // Setting the same preference again is silent: the two calls together raise the count by one,
    // from 1 to 2.
    appearance.setPreferred(DesktopAppearance::Preferred::dark);
    EXPECT_EQ(changed.count(), 2);
    // The desktop's own state is still followed under a preference, but `changed` tells of the
    // effective result, which was dark before and after.
    portal.change(1);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.desktopDark(); }, 10s));
    EXPECT_EQ(changed.count(), 2) << "the preference kept it dark";
    appearance.setPreferred(DesktopAppearance::Preferred::light);
    EXPECT_FALSE(appearance.dark());
    EXPECT_EQ(changed.count(), 3);
}

TEST(DesktopAppearanceInChild, DISABLED_Gnome)
{
    if (test::childScenario() != QLatin1String("gnome"))
        GTEST_SKIP() << "runs in a child of DesktopAppearance.EachSourceOnAPrivateBus";
    if (!gnomeSchemasInstalled())
        GTEST_SKIP() << "GNOME's desktop schemas are not installed (gsettings-desktop-schemas)";
    DesktopAppearance appearance;
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    // The bus is there but no portal answers on it, so the values below have to come from
    // GSettings.
    EXPECT_FALSE(appearance.portalAnswered());
    EXPECT_FALSE(appearance.dark());
    EXPECT_FALSE(appearance.highContrast());

    setGnome("org.gnome.desktop.interface", "color-scheme", g_variant_new_string("prefer-dark"));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.dark(); }, 10s));
    EXPECT_EQ(changed.count(), 1);
    setGnome("org.gnome.desktop.a11y.interface", "high-contrast", g_variant_new_boolean(TRUE));
    ASSERT_TRUE(test::waitUntil([&] { return appearance.highContrast(); }, 10s));
    EXPECT_EQ(changed.count(), 2);
    // The preference does not touch contrast.
    appearance.setPreferred(DesktopAppearance::Preferred::light);
    EXPECT_TRUE(appearance.highContrast());
}

// With no source to ask, both values fall back to false. The program's preference still works and
// signals.
TEST(DesktopAppearanceInChild, DISABLED_Nothing)
{
    if (test::childScenario() != QLatin1String("nothing"))
        GTEST_SKIP() << "runs in a child of DesktopAppearance.EachSourceOnAPrivateBus";
    DesktopAppearance appearance;
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    EXPECT_FALSE(appearance.portalAnswered());
    EXPECT_FALSE(appearance.dark());
    EXPECT_FALSE(appearance.highContrast());
    appearance.setPreferred(DesktopAppearance::Preferred::dark);
    EXPECT_TRUE(appearance.dark());
    EXPECT_EQ(changed.count(), 1);
}

// Each source in a process of its own: a private session bus with or without the test portal,
// GSettings in memory (never the user's), and no bus and no schemas at all, where making
// settings of a missing schema would abort.
TEST(DesktopAppearance, EachSourceOnAPrivateBus)
{
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (session.isEmpty())
        GTEST_SKIP() << "dbus-run-session is needed (scripts/setup installs it)";
    // `test` is the full name of the child's test and `scenario` the word that test checks for, so
    // each pair has to match a body above.
    const struct {
        const char* test;
        const char* scenario;
        bool bus;
    } cases[] = {
        {"DesktopAppearanceInChild.DISABLED_Portal", "portal", true},
        {"DesktopAppearanceInChild.DISABLED_Gnome", "gnome", true},
        {"DesktopAppearanceInChild.DISABLED_Nothing", "nothing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        test::TempTree tree;
        QProcessEnvironment env = test::privateFolders(tree);
        // The memory backend starts from the schema defaults in each child, which is why the GNOME
        // case can expect light at first.
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        QStringList wrapper;
        if (c.bus) {
            wrapper = {session, QStringLiteral("--config-file=") + test::privateBusConfig(tree), QStringLiteral("--")};
        } else {
            const QString empty = QString::fromStdString(tree.folder("empty"));
            // Names a socket in an empty folder, so connecting fails. Merely leaving the variable
            // out could let the child find a real session bus.
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + empty + QStringLiteral("/none"));
            // Both variables point to the empty folder, which hides the installed schemas from the
            // child.
            env.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), empty);
            env.insert(QStringLiteral("XDG_DATA_DIRS"), empty);
        }
        const test::ChildResult child =
            test::runChild(QString::fromLatin1(c.test), QString::fromLatin1(c.scenario), env, wrapper);
        // Missing schemas are accepted for the GNOME case. The text has to match that test's skip
        // message; if only one of them is reworded, the skip is no longer recognised here.
        if (child.finished && child.output.contains(QLatin1String("GNOME's desktop schemas are not installed")))
            continue;
        EXPECT_TRUE(child.passed()) << child.output.toStdString();
    }
}

} // namespace
} // namespace vf
