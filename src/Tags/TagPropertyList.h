#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace vf::TagPropertyList {

// The texts of a binary property list whose top object is an array of texts; nothing for any
// other form or content (another top object, an element that is not text, an XML list). Every
// offset, count and reference is checked before it is used, so damaged bytes give nothing.
std::optional<std::vector<QString>> readStrings(QByteArrayView bytes);

// A binary property list (version 00) holding one array of the texts, in order: ASCII texts as
// ASCII objects, others as UTF-16.
QByteArray writeStrings(const std::vector<QString>& texts);

} // namespace vf::TagPropertyList
