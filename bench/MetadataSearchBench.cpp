// camera:Pixel over 5,000 JPEGs: the metadata search's probes beside exiftool asked the same
// question, interleaved, five rounds, warm page cache, each round with an empty facts cache.
// Where libexif is there, a library reader takes its turn too: the same walk, each file's EXIF
// model read by libexif in this process, so no program's start or Perl is counted.

#include "Index/SpotlightQuery.h"
#include "Search/SpotlightSearch.h"

#include "PeerRatios.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#ifdef VF_BENCH_LIBEXIF
#include <libexif/exif-data.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace {

bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

#ifdef VF_BENCH_LIBEXIF
// The JPEGs below the folder whose EXIF model names a Pixel, read as a program using libexif would.
int pixelsByLibexif(const std::string& folder)
{
    int found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".jpg")
            continue;
        ExifData* data = exif_data_new_from_file(entry.path().c_str());
        if (!data)
            continue;
        if (ExifEntry* model = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_MODEL)) {
            char value[256];
            exif_entry_get_value(model, value, sizeof value);
            found += std::string_view(value).find("Pixel") != std::string_view::npos;
        }
        exif_data_unref(data);
    }
    return found;
}
#endif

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
    std::vector<double> library;
    bool ok = true;
    for (int round = 0; round < 5; ++round) {
#ifdef VF_BENCH_LIBEXIF
        // Its turn moves through the round: first, between, last.
        const auto byLibrary = [&] {
            library.push_back(bench::millisecondsOf([&] { return pixelsByLibexif(photos) == pixels; }, ok));
        };
        if (round % 3 == 0)
            byLibrary();
#endif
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
#ifdef VF_BENCH_LIBEXIF
        if (round % 3 == 1)
            byLibrary();
#endif
        theirs.push_back(bench::millisecondsOf(
            [&] {
                return shell("exiftool -q -r -if '$Model =~ /Pixel/' -p '$FilePath' '" + photos
                             + "' > '" + root + "/found.txt'");
            },
            ok));
#ifdef VF_BENCH_LIBEXIF
        if (round % 3 == 2)
            byLibrary();
#endif
    }
    bench::report("camera:Pixel over 5,000 JPEGs", ours, theirs, "exiftool", 0.2);
#ifdef VF_BENCH_LIBEXIF
    bench::report("camera:Pixel over 5,000 JPEGs", ours, library, "libexif in this process", std::nullopt);
#else
    std::printf("libexif: not compared (libexif-dev not found when built)\n");
#endif
    return ok ? 0 : 1;
}
