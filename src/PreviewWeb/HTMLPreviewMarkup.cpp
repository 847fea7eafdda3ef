#include "PreviewWeb/HTMLPreviewMarkup.h"

namespace vf {

QString HTMLPreviewMarkup::escaped(const QString& text)
{
    return text;
}

QString HTMLPreviewMarkup::prepare(const QString& text)
{
    return text;
}

} // namespace vf
