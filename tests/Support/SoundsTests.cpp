#include "Support/Sounds.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace vf {
namespace {

int g_beeps = 0;

bool soundLibraryLoaded()
{
    void* library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (library)
        ::dlclose(library);
    return library != nullptr;
}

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

    // The sound library comes with the first sound, not with the program.
    EXPECT_FALSE(soundLibraryLoaded());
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
    EXPECT_TRUE(soundLibraryLoaded());
}

} // namespace
} // namespace vf
