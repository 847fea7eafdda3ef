/*
 * Lays out a single search field in a row that starts hidden, for open() to reveal.
 */
#include "PreviewsView/PreviewFindBar.h"

#include "Previews/PreviewDocumentSearch.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace vf {

PreviewFindBar::PreviewFindBar(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 10, 2);
    m_field->setObjectName(QStringLiteral("preview.find"));
    m_field->setPlaceholderText(label(PreviewSearchScope::document));
    m_field->setToolTip(hint(PreviewSearchScope::document));
    m_field->setClearButtonEnabled(true);
    row->addWidget(m_field, 1);
    hide();
}

void PreviewFindBar::open()
{
    show();
    // Comes after show(), since a hidden field cannot take the focus at once. With the old query
    // selected, the first typed character replaces it.
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

} // namespace vf
