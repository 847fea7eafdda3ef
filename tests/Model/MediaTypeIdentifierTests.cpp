/*
 * Runs a table of MIME names through mediaTypeIdentifier and checks the identifier, including the
 * fallback for types without one of their own.
 */
#include "Model/MediaTypeIdentifier.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

// Media requests carry names without "/": a MIME name would make every request malformed.
TEST(MediaTypeIdentifier, KnownTypesHaveTheirNamesAndTheRestTheGenericOnes)
{
    // The audio flag picks the fallback: "video/x-flv" ends as "public.movie", "audio/x-ape" as
    // "public.audio". A null mime stands for an empty ContentType, which falls back likewise.
    const struct {
        const char* mime;
        bool audio;
        const char* identifier;
    } cases[] = {
        {"video/mp4", false, "public.mpeg-4"},
        {"audio/mpeg", true, "public.mp3"},
        {"video/x-flv", false, "public.movie"},
        {"audio/x-ape", true, "public.audio"},
        {nullptr, false, "public.movie"},
        {nullptr, true, "public.audio"},
    };
    for (const auto& c : cases) {
        const ContentType type = c.mime ? ContentType::named(QString::fromLatin1(c.mime)) : ContentType();
        const std::string identifier = mediaTypeIdentifier(type, c.audio);
        EXPECT_EQ(identifier, c.identifier) << (c.mime ? c.mime : "none");
        EXPECT_EQ(identifier.find('/'), std::string::npos);
    }
}

} // namespace
} // namespace vf
