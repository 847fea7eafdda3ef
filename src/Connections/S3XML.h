#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace vf {

// True when the bytes hold "<!DOCTYPE", "<!ENTITY" or a zero byte anywhere. Such documents are
// refused unread: the XML reader would otherwise expand their internal entities.
bool declaresDocumentType(const QByteArray& body);

namespace S3XML {

using Event = std::function<void(const QString&)>;

// Delivers the three events the S3 readers handle: element start, character data (CDATA sections,
// comments and processing instructions contribute nothing) and element end, with names as written
// (a prefix stays part of the name). False when the document is not well-formed.
bool read(const QByteArray& body, const Event& started, const Event& characters, const Event& ended);

} // namespace S3XML

} // namespace vf
