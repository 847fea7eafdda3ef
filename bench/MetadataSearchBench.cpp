// camera:Pixel over 5,000 JPEGs: the metadata search's probes beside exiftool asked the same
// question, interleaved, five rounds, warm page cache, each round with an empty facts cache.

#include "Index/SpotlightQuery.h"
#include "Search/SpotlightSearch.h"

#include "PeerRatios.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    using namespace vf;
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    constexpr int count = 5000;
    constexpr int pixels = 500;   // one in ten from the phone
    if (!shell("convert -size 320x240 xc:gray '" + root + "/pixel.jpg' && convert -size 320x240 xc:gray '" + root
               + "/canon.jpg' && exiftool -q -Make=Google '-Model=Pixel 8' -overwrite_original '" + root
               + "/pixel.jpg' && exiftool -q -Make=Canon '-Model=EOS R5' -overwrite_original '" + root + "/canon.jpg'")) {
        std::fprintf(stderr, "needs ImageMagick and exiftool\n");
        return 1;
    }
    namespace fs = std::filesystem;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = fs::path(root) / "photos" / std::to_string(i / 500);
        fs::create_directories(folder);
        fs::copy_file(fs::path(root) / (i % 10 == 0 ? "pixel.jpg" : "canon.jpg"),
                      folder / ("IMG_" + std::to_string(i) + ".jpg"));
    }
    const std::string photos = root + "/photos";
    const MetadataPredicate predicate = SpotlightQuery::parse(QStringLiteral("camera:Pixel"))->predicate();
    std::vector<double> ours;
    std::vector<double> theirs;
    bool ok = true;
    for (int round = 0; round < 5; ++round) {
        ours.push_back(bench::millisecondsOf(
            [&] {
                const std::vector<MetadataCandidate> candidates = SpotlightSearch::walk(photos, {});
                MetadataCache cache;
                const auto result = SpotlightSearch::probe(predicate, candidates, 1000,
                                                           std::chrono::steady_clock::now() + std::chrono::hours(1),
                                                           {}, &cache);
                return result.total == pixels;
            },
            ok));
        theirs.push_back(bench::millisecondsOf(
            [&] {
                return shell("exiftool -q -r -if '$Model =~ /Pixel/' -p '$FilePath' '" + photos
                             + "' > '" + root + "/found.txt'");
            },
            ok));
    }
    bench::report("camera:Pixel over 5,000 JPEGs", ours, theirs, "exiftool", 0.2);
    return ok ? 0 : 1;
}
