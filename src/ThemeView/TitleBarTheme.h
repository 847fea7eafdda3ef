#pragma once

#include "Platform/KdeColorScheme.h"
#include "Platform/WindowTitleBar.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <string>

class QWidget;

namespace vf {

// The title bars of the program's windows in the applied theme, as far as the window manager
// lets a program ask (WindowTitleBar): every top-level window gets the light or dark variant
// when it is shown and whenever the theme is applied again, and, while a theme colours surfaces,
// the colour scheme this writes from it, named by theme and appearance, in `schemeFolder`.
// Main thread only.
class TitleBarTheme final : public QObject {
public:
    // Watches the application's windows being shown.
    explicit TitleBarTheme(std::string schemeFolder, QObject* parent = nullptr);
    ~TitleBarTheme() override;

    // Takes the applied theme (ThemeStyle): the variant goes to every window at once, a colour
    // scheme once its file is written.
    void update();
    // The look the windows have now.
    const WindowTitleBar::Look& look() const noexcept { return m_look; }

    // The applied theme's colour scheme, and the file name it is written under; meaningful while
    // the theme colours surfaces.
    static KdeColorScheme scheme();
    static std::string schemeFileName();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<void> writeScheme(QPointer<TitleBarTheme> self, std::string folder, std::string name,
                                         QByteArray text, std::uint64_t generation);
    void applyToAll() const;
    void applyTo(QWidget& window) const;

    std::string m_folder;
    WindowTitleBar::Look m_look;
    // Counts updates, so a scheme written for an older one is not taken.
    std::uint64_t m_generation = 0;
};

} // namespace vf
