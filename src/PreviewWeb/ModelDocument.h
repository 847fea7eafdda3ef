#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "PreviewWeb/WebPreviewContent.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>

namespace vf {

class PreviewError;
class WorkAllowance;

// An STL or 3MF file as the page of the program's own 3D viewer: the file's bytes (STL) or its
// package payload (3MF) as base64 in a hidden element, and the viewer scripts, which parse and
// draw it inside the web view. Nothing of the model is parsed here. A plain value.
class ModelDocument {
public:
    enum class Format { stl, threeMF };
    static QString label(Format format);

    // The viewer's options; every key is always written.
    struct Settings {
        // sRGB red, green, blue from 0 to 1; empty for a colour without an sRGB form.
        QList<double> background;
        QList<double> color;
        QList<double> foreground;
        QString triangles;
        QString bounds;
        QString reset;
        QString help;
        QString large;
        QString unavailable;
        QString format = QStringLiteral("STL");

        // Compact JSON of the ten keys.
        QByteArray json() const;
    };

    // What the page host serves: the page alone, once, within its own size.
    struct Page {
        QUrl url;
        WebPreviewContent::Read read;
        int requests = 1;
        qint64 bytes = 0;
        // The viewer scripts and the options block, run in the application's world.
        QString trustedScript;
    };

    static constexpr std::int64_t byteLimit = 16'777'216;

    // Every model read of the process runs inside it: at most two at once.
    static WorkAllowance& reads();
    // The shared head, then the viewer's style sheet and markup.
    static const QByteArray& html();
    // "This model is too large to preview."
    static PreviewError tooLarge();

    // Throws Cancelled, PreviewError (empty, too large, unsupported), TextFile::NotText, the
    // read's PosixError, or the package read's errors.
    static QCoro::Task<ModelDocument> open(URL url, Format format = Format::stl, CancelToken token = {});
    // A viewer script's text, by name without extension. Throws PreviewError::unsupported when
    // there is none, PosixError(EILSEQ) when it is not UTF-8.
    static QString bundledScript(const QString& name);

    // A fresh page address for every call. Throws Cancelled.
    QCoro::Task<Page> page(Settings settings, CancelToken token = {}) const;

    // The payload as base64 (standard alphabet, padded, no line breaks).
    QByteArray encoded;
    QString script;

private:
    static QCoro::Task<QByteArray> readSTL(URL url);
};

} // namespace vf
