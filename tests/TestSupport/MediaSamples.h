#pragma once

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/TempTree.h"

#include <string>

namespace vf::test {

// Films and sounds made by real ffmpeg inside a test folder; each answers the file's path, empty
// when ffmpeg could not make it.

// A 4-second 320×180 VP8 WebM without sound, with the chapters "Intro" (0 s) and "Main part"
// (1.5 s).
inline std::string chapteredWebM(TempTree& tree, const std::string& name)
{
    const std::string chapters = tree.file(name + ".chapters",
                                           ";FFMETADATA1\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=4000\ntitle=Main part\n");
    const std::string path = tree.path(name);
    const bool made = shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=25:duration=4 -i '"
                            + chapters + "' -map 0:v -map_metadata 1 -map_chapters 1 -c:v libvpx -b:v 300k -deadline realtime "
                            "-cpu-used 8 '" + path + "' && rm '" + chapters + "'");
    return made ? path : std::string();
}

// A 16-bit mono WAV tone of the given whole seconds.
inline std::string toneWAV(TempTree& tree, const std::string& name, int seconds)
{
    const std::string path = tree.path(name);
    const bool made = shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration="
                            + std::to_string(seconds) + " -c:a pcm_s16le '" + path + "'");
    return made ? path : std::string();
}

} // namespace vf::test
