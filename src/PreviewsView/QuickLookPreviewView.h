#pragma once

#include "Previews/QuickLookHostState.h"
#include "PreviewsView/FallbackPreview.h"

#include <QPointer>
#include <QWidget>

namespace vf {

// The host of the fallback card for files without a rich preview. The card is made on the first
// show in a window, closed when the host leaves its window or the window closes, and made afresh
// (showing the same file) when the host enters a window again. Main thread only.
class QuickLookPreviewView final : public QWidget, private QuickLookHostState::Surface {
    Q_OBJECT
public:
    using Style = FallbackPreview::Style;

    explicit QuickLookPreviewView(Style style, QWidget* parent = nullptr);
    ~QuickLookPreviewView() override;

    // False when nothing could be shown (closed, or not in a window yet). `name` replaces the
    // file's own name on the card.
    bool show(const URL& url, const std::optional<QString>& name = std::nullopt);
    using QWidget::show;
    void clear();
    void close();
    void refreshPreviewItem();

    // The file the card shows; none when closed or without a card.
    std::optional<URL> previewItem() const;
    bool isClosed() const noexcept { return m_state.isClosed(); }
    Style style() const noexcept { return m_style; }
    // Whether the cards show their name, kind and date (the default); a host that shows them
    // itself turns them off.
    void setCaptionShown(bool shown);
    // The current card, for hosts and tests.
    FallbackPreview* card() const noexcept { return m_card; }
    // How often a card was closed.
    int closedCards() const noexcept { return m_closedCards; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool makeSurface() override;
    void showItem(const std::optional<URL>& url) override;
    void closeSurface() override;
    void dropSurface() override;
    void reloadItem() override;

    // Follows the window the host is in now.
    void followWindow();

    Style m_style;
    QuickLookHostState m_state;
    QPointer<FallbackPreview> m_card;
    std::optional<std::pair<URL, QString>> m_named;
    QPointer<QWidget> m_window;
    int m_closedCards = 0;
    bool m_captionShown = true;
};

} // namespace vf
