#pragma once

#include <QSplitter>

namespace vf {

class Prefs;

// The panel's two sides: the browser at a remembered share of the width (within 280 and the
// detail's 320), the detail view beside it. Only the user's drags of the divider change and save
// the share. Main thread only.
class PreviewSplitViewController final : public QSplitter {
    Q_OBJECT
public:
    PreviewSplitViewController(QWidget* browser, QWidget* detail, Prefs& preferences, QWidget* parent = nullptr);

    bool browserVisible() const noexcept { return m_browserVisible; }
    void setBrowserVisible(bool visible);
    double fraction() const noexcept { return m_fraction; }
    // Lays both sides out by the share.
    void fitPanes();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void userMoved();

    Prefs& m_preferences;
    QWidget* m_browser;
    QWidget* m_detail;
    double m_fraction;
    bool m_browserVisible = true;
    bool m_applying = false;
};

} // namespace vf
