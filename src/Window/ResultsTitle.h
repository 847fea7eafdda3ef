#pragma once

#include <QString>

#include <optional>

namespace vf {

class Destination;

// The titles shown instead of a path for a destination that is not a folder.
struct ResultsTitle {
    QString pathBar;   // the path bar's single title
    QString window;    // the window title and the pane's title text
    QString symbol;    // system symbol name shown with the title

    // The query the sidebar's Large Files entry searches for; typed by hand it gets the same titles.
    static constexpr char largeFilesQuery[] = "kind:file size:>500mb";

    // None for a folder.
    static std::optional<ResultsTitle> of(const Destination& destination);

    friend bool operator==(const ResultsTitle&, const ResultsTitle&) = default;
};

} // namespace vf
