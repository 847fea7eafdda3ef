#pragma once

#include <QWidget>

class QLineEdit;

namespace vf {

// The find row of a text preview: one field ("preview.find") searching the document, hidden
// until the view asks for it. Main thread only.
class PreviewFindBar final : public QWidget {
public:
    explicit PreviewFindBar(QWidget* parent = nullptr);

    QLineEdit* field() const noexcept { return m_field; }
    // Shows the row with its field focused and its text selected, ready for a new query.
    void open();

private:
    QLineEdit* m_field;
};

} // namespace vf
