#pragma once

#include "Platform/URL.h"
#include "PreviewsView/PreviewView.h"
#include "Tables/DelimitedLoader.h"

#include <optional>
#include <vector>

namespace vf {

class Clipboard;
class GridView;

// The preview of comma-, tab- or pipe-separated text: a paged grid filled one page at a time,
// with the rows and columns counted in the footer. Going back reads a page again from its kept
// cursor; going forward reaches only the page after the last one loaded. Main thread.
class DelimitedPreviewView final : public PreviewView {
    Q_OBJECT
public:
    // No separator: the reader finds it. The first page starts loading at once.
    DelimitedPreviewView(URL url, std::optional<char> separator, Clipboard& clipboard, QWidget* parent = nullptr);

    PreviewDocumentSearch* documentSearch() override;
    void stop() override;

    GridView* grid() const noexcept { return m_grid; }
    // Entry n is where page n starts (none for the first page).
    const std::vector<std::optional<DelimitedCursor>>& cursors() const noexcept { return m_cursors; }

    // The footer's one part: "2,000+ rows × 3 columns" while the total is unknown.
    static QString countText(const DelimitedTable& table, std::int64_t rowOffset);

private:
    void showPage(int page);
    void pageLoaded(int page, DelimitedTable table);

    URL m_url;
    std::optional<char> m_separator;
    GridView* m_grid;
    std::vector<std::optional<DelimitedCursor>> m_cursors{std::nullopt};
};

} // namespace vf
