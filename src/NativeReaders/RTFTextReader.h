#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vf {

// The plain text and title of an RTF document, read by the program's own bounded reader: groups
// may nest 256 deep, and reading stops once `maxUnits` and some room for a last character are
// collected. None when the bytes are no RTF or nest too deep.
class RTFTextReader {
public:
    static constexpr int depthLimit = 256;

    struct Text {
        QString text;
        std::optional<QString> title;
        // Reading stopped before the end of the document.
        bool stoppedEarly = false;
    };

    static std::optional<Text> read(QByteArrayView rtf, quint64 maxUnits);
};

} // namespace vf
