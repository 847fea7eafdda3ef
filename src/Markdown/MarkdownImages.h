#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QTextCharFormat>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vf {

// The pictures of one rendered document: only files inside the document's own folder tree, opened
// without following any link and tested for size before they are read, decoded straight to a
// small thumbnail. Nothing is fetched from the network. One per render, on the loading thread.
class MarkdownImages {
public:
    // Opens `relative` (no empty, ".", ".." or NUL component) below the folder descriptor, never
    // leaving it and following no link; an invalid descriptor on failure. Tests count opens here.
    using OpenBeneath = std::function<FileDescriptor(int folder, const std::string& relative)>;

    // What an image run becomes: a picture (an object character whose format is a
    // QTextImageFormat naming `picture`, which the renderer adds as the document's resource of
    // that name), its alternative text, or nothing.
    struct Run {
        QString text;
        QTextCharFormat format;
        QImage picture;   // null unless the run is a picture
    };

    static constexpr int imageTries = 12;
    static constexpr std::int64_t byteLimit = 8'388'608;
    static constexpr std::uint64_t defaultPixelLimit = 40'000'000;
    static constexpr std::uint64_t frameLimit = 256;
    static constexpr std::uint64_t thumbnailSide = 640;
    static constexpr QSize maxImageSize {320, 240};

    // `baseURL` is the Markdown file's folder.
    explicit MarkdownImages(URL baseURL, OpenBeneath openBeneath = {});

    const URL& baseURL() const noexcept { return m_baseURL; }
    // Tries left in this document; every try counts, a failed one too.
    int imageBudget = imageTries;
    // Gives unlinked alternative text the secondary colour. Without it the format only records
    // the role (MarkdownAttributes::colorRole) with no colour of its own, for the recolouring pass.
    std::function<void(QTextCharFormat&)> secondaryText;

    // An image run of the inline text: `url` is its link made absolute against the base folder,
    // `alt` the run's text and `attributes` its format so far. A picture when a try is left and
    // the file can be shown, else the alternative text in the secondary colour (a linked image's
    // keeps its colour and link), else an empty run.
    Run image(const URL& url, const QString& alt, const QTextCharFormat& attributes);
    // The file's thumbnail (at most 640 pixels a side) when it lies below the base folder, is a
    // regular file of at most 8 MiB and decodes within the limits; none on any failure.
    std::optional<QImage> localImage(const URL& url, std::uint64_t pixelLimit = defaultPixelLimit) const;

    // The path of `url` below the base folder, or none when it is not a file inside it or a
    // component of the rest is empty, ".", ".." or holds NUL.
    std::optional<std::string> relativePath(const URL& url) const;
    // The size a picture is shown at: within maxImageSize, never enlarged, rounded half away.
    static QSize displaySize(QSize picture);

private:
    URL m_baseURL;
    OpenBeneath m_openBeneath;
};

// The default open: openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, and
// openImageByComponents where the kernel lacks it.
FileDescriptor openImageBeneath(int folder, const std::string& relative);
// One component at a time, refusing links, empty components, "." and "..".
FileDescriptor openImageByComponents(int folder, const std::string& relative);

} // namespace vf
