#include "Support/ResourceBundle.h"
#include "Support/Sounds.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vf {
namespace {

int g_beeps = 0;

void countBeep()
{
    ++g_beeps;
}

// Sounds switch on once for the process, so the whole life cycle is one test.
TEST(SoundsTests, SilentUntilSwitchedOnThenOnlyEmptyingHasASound)
{
    ASSERT_FALSE(Sounds::areOn());
    Sounds::beep();
    Sounds::movedToTrash();
    Sounds::emptiedTrash();
    EXPECT_EQ(Sounds::requests(), 0u);

    Sounds::useApplicationSounds(&countBeep);
    EXPECT_TRUE(Sounds::areOn());
    EXPECT_EQ(g_beeps, 0);
    Sounds::beep();
    EXPECT_EQ(g_beeps, 1);
    Sounds::movedToTrash();
    EXPECT_EQ(Sounds::requests(), 0u);
    // No sound server here: asked for, and silent without failing; the next one tries again.
    Sounds::emptiedTrash();
    Sounds::emptiedTrash();
    EXPECT_EQ(Sounds::requests(), 2u);
}

TEST(ResourceBundleTests, FindsCompiledInFoldersOnly)
{
    const QString folder = ResourceBundle::named("testbundle");
    QFile probe(folder + "/probe.txt");
    ASSERT_TRUE(probe.open(QIODevice::ReadOnly));
    EXPECT_EQ(probe.readAll(), "fixture\n");

    for (const QString name : {"nowhere", "testbundle/probe.txt", "", ".."}) {
        try {
            ResourceBundle::named(name);
            ADD_FAILURE() << name.toStdString();
        } catch (const ResourceBundle::Missing& missing) {
            EXPECT_EQ(missing.name, name);
        }
    }
}

} // namespace
} // namespace vf
