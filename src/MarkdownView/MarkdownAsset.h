#pragma once

#include "Markdown/MarkdownMath.h"
#include "PreviewsView/PreviewSearchableText.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <variant>
#include <vector>

class QTextDocument;

namespace vf {

// A formula or diagram the renderer left as marked text, and its drawn picture.
struct MarkdownAsset {
    // A Mermaid diagram's source.
    struct Diagram {
        QString source;
        friend bool operator==(const Diagram&, const Diagram&) = default;
    };
    using Kind = std::variant<Diagram, MarkdownMath::Equation>;

    struct Placeholder {
        // The asset ID the text carries.
        QString id;
        // The characters the picture replaces: the marked run, across the lines of a block.
        PreviewTextRange range;
        Kind asset;
        // The size a formula is drawn at: its text's for an inline one, 13 for any other.
        double pointSize = 13;
        // The text's colour, as sRGB red, green and blue.
        QList<double> color{0, 0, 0};

        bool isEquation() const noexcept { return std::holds_alternative<MarkdownMath::Equation>(asset); }
        // Diagrams and display formulas stand in lines of their own.
        bool isBlock() const noexcept;
    };

    struct Image {
        Placeholder placeholder;
        // The bitmap, at up to twice the density of its size.
        QImage image;
        // Points, as shown.
        QSizeF size;
        // Points below the baseline; 0 for diagrams.
        double descent = 0;
    };

    // The placeholders of the text, from the last in the text to the first: the order pictures
    // are drawn in and the ranges replaced, so that each replacement leaves the earlier ranges
    // where they were. Colours as the text now has them, that is in its palette's; a run without
    // a colour of its own takes `text`, the colour the view draws such runs in.
    static std::vector<Placeholder> placeholders(const QTextDocument& document, const QColor& text);
};

} // namespace vf
