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

// A 5-second 640×360 H.264 MP4 with an AAC tone unless `silent`; shown turned by `rotation`
// degrees when not 0.
inline std::string h264MP4(TempTree& tree, const std::string& name, int rotation = 0, bool silent = false)
{
    const std::string path = tree.file(name);   // its folder too
    const std::string plain = rotation ? path + ".plain.mp4" : path;
    bool made = shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=5 "
                      + std::string(silent ? "" : "-f lavfi -i sine=frequency=440:duration=5 -c:a aac -shortest ")
                      + "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + plain + "'");
    if (made && rotation)
        made = shell("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate="
                     + std::to_string(rotation) + " '" + path + "' && rm '" + plain + "'");
    return made ? path : std::string();
}

// A 5-second 640×360 H.264 MP4 of the moving test picture whose cover (an attached picture
// stream, as taggers write it) is a PNG of `side` × `side` pixels of one colour ("0x3366cc").
inline std::string coverMP4(TempTree& tree, const std::string& name, int side, const std::string& colour)
{
    const std::string path = tree.file(name);   // its folder too
    const std::string cover = path + ".cover.png";
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const bool made = shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=" + colour + ":s=" + size
                            + " -frames:v 1 '" + cover + "' && ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
                            "-i testsrc=size=640x360:rate=25:duration=5 -i '" + cover + "' -map 0 -map 1 -c:v:0 libx264 "
                            "-preset ultrafast -pix_fmt yuv420p -c:v:1 png -disposition:v:1 attached_pic '" + path
                            + "' && rm '" + cover + "'");
    return made ? path : std::string();
}

// A tone of the given whole seconds in the format the name's extension says (flac, mp3, …).
inline std::string tone(TempTree& tree, const std::string& name, int seconds)
{
    const std::string path = tree.file(name);   // its folder too
    const bool made = shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration="
                            + std::to_string(seconds) + " '" + path + "'");
    return made ? path : std::string();
}

// A 16-bit mono WAV tone of the given whole seconds.
inline std::string toneWAV(TempTree& tree, const std::string& name, int seconds)
{
    return tone(tree, name, seconds);
}

} // namespace vf::test
