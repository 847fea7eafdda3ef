#pragma once

#include <QWidget>

class QLabel;

namespace vf {

class Prefs;
class ThemeAppearance;
class ThemeTextField;

// The New Files row: the extension of File ▸ New File, stored only while acceptable, and a line
// under it naming the file it makes or what is wrong with the text. The typed text is the row's
// own, valid or not. Main thread only.
class NewFileExtensionField final : public QWidget {
    Q_OBJECT
public:
    NewFileExtensionField(Prefs& preferences, ThemeAppearance& theme, QWidget* parent = nullptr);

    const QString& text() const noexcept { return m_text; }
    ThemeTextField* field() const noexcept { return m_field; }
    QLabel* captionLabel() const noexcept { return m_caption; }
    // The caption is the red message.
    bool rejected() const noexcept { return m_rejected; }

private:
    void edited(const QString& text);
    void showCaption();

    Prefs& m_preferences;
    QString m_text;
    bool m_rejected = false;
    ThemeTextField* m_field = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace vf
