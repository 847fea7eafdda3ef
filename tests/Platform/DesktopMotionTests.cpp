/*
 * Checks that the desktop's animation setting is followed, and that animations stay on when the
 * setting does not exist. The parent test prepares a folder and an environment for each scenario,
 * then starts a child that runs one of the two disabled tests by its full name. The scenario name
 * travels along, and a disabled test started without it skips itself.
 */
#include "Platform/DesktopMotion.h"
#include "TestSupport/ChildRun.h"
#include "TestSupport/TempTree.h"

#include <QStandardPaths>

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <fstream>

namespace vf {
namespace {

// The interface schema with only the key read here, so the test needs no desktop installed.
constexpr char interfaceSchema[] = R"(<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="enable-animations" type="b"><default>true</default></key>
  </schema>
</schemalist>
)";

TEST(DesktopMotionInChild, DISABLED_Setting)
{
    if (test::childScenario() != QLatin1String("setting"))
        GTEST_SKIP() << "runs in a child of DesktopMotion.FollowsTheDesktopsAnimationSetting";
    EXPECT_TRUE(DesktopMotion::animationsEnabled());
    // g_settings_new ends the process when the schema is not installed, so this call belongs only
    // in the scenario that compiles one.
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    g_settings_sync();
    // The answer has to change within one process, from true to false and back, so a value
    // remembered from the first call would fail here.
    EXPECT_FALSE(DesktopMotion::animationsEnabled());
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_TRUE(DesktopMotion::animationsEnabled());
    g_object_unref(settings);
}

TEST(DesktopMotionInChild, DISABLED_NoSchema)
{
    if (test::childScenario() != QLatin1String("none"))
        GTEST_SKIP() << "runs in a child of DesktopMotion.FollowsTheDesktopsAnimationSetting";
    // With no schema there is no default to read either, so true has to come from the fallback.
    EXPECT_TRUE(DesktopMotion::animationsEnabled());
}

// Each in a process of its own, with GSettings in memory (never the user's): the setting turned
// off and on again, and a desktop without the schema, where animations stay allowed.
TEST(DesktopMotion, FollowsTheDesktopsAnimationSetting)
{
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("glib-compile-schemas"));
    if (compiler.isEmpty())
        GTEST_SKIP() << "glib-compile-schemas is needed (scripts/setup installs libglib2.0-bin)";
    for (const char* scenario : {"setting", "none"}) {
        SCOPED_TRACE(scenario);
        test::TempTree tree;
        const std::string schemas = tree.folder("schemas");
        if (QLatin1String(scenario) == QLatin1String("setting")) {
            // The temporary stream is closed at the end of this statement, so the XML is complete
            // on disk before the compiler reads it.
            std::ofstream(schemas + "/org.gnome.desktop.interface.gschema.xml") << interfaceSchema;
            ASSERT_EQ(QProcess::execute(compiler, {QString::fromStdString(schemas)}), 0);
        }
        QProcessEnvironment env = test::privateFolders(tree);
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        env.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), QString::fromStdString(schemas));
        // The schema folder is searched in addition to the data folders, so these point at an
        // empty one. Otherwise a schema installed on the machine could turn up in the "none"
        // scenario.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString(tree.folder("empty")));
        const QString test = QLatin1String(scenario) == QLatin1String("setting")
                                 ? QStringLiteral("DesktopMotionInChild.DISABLED_Setting")
                                 : QStringLiteral("DesktopMotionInChild.DISABLED_NoSchema");
        const test::ChildResult child = test::runChild(test, QString::fromLatin1(scenario), env);
        EXPECT_TRUE(child.passed()) << child.output.toStdString();
    }
}

} // namespace
} // namespace vf
