#include "PreviewWeb/HTMLPreviewDocument.h"

namespace vf {

const QByteArray& HTMLPreviewDocument::head()
{
    static const QByteArray text = QByteArray(R"(<!doctype html><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" )")
                                   + R"(content=")" + policy
                                   + R"("><meta http-equiv="x-dns-prefetch-control" content="off">)";
    return text;
}

} // namespace vf
