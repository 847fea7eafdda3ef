#pragma once

#include "Syntax/Lexer.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace vf {

// What a code preview was asked to show: source or plain text in a language, or JSON.
struct CodeMode {
    enum class Kind { source, json };
    Kind kind = Kind::source;
    Language language;

    static CodeMode source(Language language) { return {Kind::source, std::move(language)}; }
    static CodeMode json();
};

// A loaded, styled text with what its view needs. Made off the main thread; the storage
// belongs to the main thread once handed over and is deleted there.
struct CodeDocument {
    std::shared_ptr<QTextDocument> storage;
    // The UTF-16 offset of each line's start: 0, then one after every line feed.
    std::vector<qint64> lineStarts;
    qint64 maxColumns = 0;
    QString languageName;
    bool isTruncated = false;
    std::optional<QString> note;
    std::optional<int> errorLine;   // 1-based
};

} // namespace vf
