#pragma once

#include "Plans/RenameRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QObject>
#include <QPointer>

#include <array>

class QLabel;
class QLineEdit;
class QWidget;

namespace vf {

// The rule controls of the batch rename sheet: the mode selector, the fields of every mode and
// "Change extensions too", the rows of the chosen mode, and the rules they spell. The sheet
// places `mode()`, `rulesStack()` and `includeExtension()` in its column. Main thread only.
class RenameRuleControls final : public QObject {
    Q_OBJECT
public:
    explicit RenameRuleControls(QObject* parent = nullptr);
    ~RenameRuleControls() override;

    // The rules as the controls show them now.
    RenameRules rules() const;
    // What the start field keeps of a text: its ASCII digits, at most the first six.
    static QString startDigits(const QString& text);

    // Shows the rows of the selected mode; "Change extensions too" is hidden for Format, whose
    // rule never touches extensions.
    void showRuleControls();
    // The control a mode's rows begin with, which takes the focus when the mode is chosen.
    QWidget* firstResponder() const;
    // The eleven rule controls, on or off together.
    void setInputsEnabled(bool enabled);

    QComboBox* mode() const { return m_mode; }
    QLineEdit* find() const { return m_find; }
    QLineEdit* replacement() const { return m_replacement; }
    QCheckBox* regex() const { return m_regex; }
    QCheckBox* matchCase() const { return m_matchCase; }
    QLineEdit* addition() const { return m_addition; }
    QComboBox* position() const { return m_position; }
    QLineEdit* templateField() const { return m_template; }
    QLineEdit* start() const { return m_start; }
    QComboBox* caseMenu() const { return m_caseMenu; }
    QCheckBox* includeExtension() const { return m_includeExtension; }
    QWidget* rulesStack() const { return m_rulesStack; }

Q_SIGNALS:
    // A control changed the rules (the mode included): the preview follows.
    void changed();

private:
    void configure();
    void buildRows();
    void startEdited();
    void modeChosen();
    QWidget* page(RenameRules::Mode mode) const;

    // The three the sheet places; until then, and unless it does, they are the controls' own.
    QPointer<QComboBox> m_mode;
    QLineEdit* m_find;
    QLineEdit* m_replacement;
    QCheckBox* m_regex;
    QCheckBox* m_matchCase;
    QLineEdit* m_addition;
    QComboBox* m_position;
    QLineEdit* m_template;
    QLineEdit* m_start;
    QComboBox* m_caseMenu;
    QPointer<QCheckBox> m_includeExtension;
    QPointer<QWidget> m_rulesStack;
    // The rows of each mode, in the mode selector's order; one is shown at a time.
    std::array<QWidget*, 4> m_pages {};
};

} // namespace vf
