#pragma once

#include <QFont>

namespace vf {

// The regular and bold fonts of file names at one point size.
struct FileViewTypography {
    QFont font;
    QFont bold;

    static FileViewTypography standard();
    // Cached per size; main thread only.
    static FileViewTypography fonts(double pointSize);
};

} // namespace vf
