#pragma once

#include "Archives/ArchiveKind.h"
#include "Model/ContentType.h"
#include "Platform/URL.h"
#include "Syntax/Languages.h"

#include <QStringList>

#include <cstdint>
#include <optional>

namespace vf {

// The kind of rich preview a file gets, chosen from its name and content type alone (nothing is
// read). Files with none go to the fallback card.
struct PreviewFormat {
    enum class Kind {
        code,
        delimited,
        archive,
        json,
        pdf,
        markdown,
        html,
        epub,
        onenote,
        onenoteContents,
        sqlite,
        stl,
        threeMF,
        xlsx,
        ods,
        video,
        audio,
    };

    Kind kind = Kind::code;
    std::optional<Language> language;          // code
    std::optional<std::uint8_t> separator;     // delimited; none: the preview detects it
    std::optional<ArchiveKind> archive;        // archive

    static const QStringList markdownExtensions;
    static const QStringList jsonExtensions;
    static const QStringList sqliteExtensions;

    // The first rule that matches decides; without a content type the name alone does.
    static std::optional<PreviewFormat> make(const URL& url, ContentType contentType = {});

    friend bool operator==(const PreviewFormat&, const PreviewFormat&) = default;
};

} // namespace vf
