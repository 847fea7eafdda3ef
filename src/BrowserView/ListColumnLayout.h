#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

class QFont;

namespace vf {

class FileOutlineView;
class Prefs;

// The list's columns: their widths, which optional ones show (the header's menu toggles them,
// stored in the preferences and applied in every pane from there), and the Name column fitted
// to the list's width as the list is resized. Lives as long as the list it is made for.
class ListColumnLayout final : public QObject {
public:
    ListColumnLayout(FileOutlineView& outline, Prefs& prefs);

    // The optional columns, in their table order.
    static QStringList optionalColumns();
    // Shows the columns the preferences show; `fitName` fits the Name column to the rest.
    void applyVisibility(bool fitName);
    void toggle(const QString& identifier);
    void fitNameColumn();

    // How much wider than the application's font the list's text is (at least 1).
    static double textScale(const QFont& listFont);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Runs a fitting rule over the visible columns' widths and applies what changed.
    void refit(const std::function<void(int available, std::vector<int>& widths)>& fit);
    // The list's text changed size: every column but Name widens or narrows with it.
    void followTextSize();

    FileOutlineView& m_outline;
    Prefs& m_prefs;
    QObject* m_viewport;   // whose resizes refit the columns
    double m_textScale;    // the list font's, as the column widths have it
};

} // namespace vf
