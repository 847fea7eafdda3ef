#include "WindowSheets/ElidedLabel.h"

#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Given the width it asks for, a label shows its whole text: eliding measures in fractions of a
// pixel, so a hint rounded down cut texts that fit. Narrower, it elides.
TEST(ElidedLabel, ItsOwnWidthShowsTheWholeText)
{
    for (const char* text : {"3 files · 2 folders · 5 kB", "iiiiiiiiiiiiiiiiiiiiiiii", "C++ · 11 lines",
                             "Résumé — 12 345 items · 1.2 GB"}) {
        for (const int pixels : {9, 11, 13}) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(pixels) + " px");
            QWidget row;
            auto* layout = new QHBoxLayout(&row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* label = new ElidedLabel(Qt::ElideRight);
            QFont font = label->font();
            font.setPixelSize(pixels);
            label->setFont(font);
            label->setText(QString::fromUtf8(text));
            layout->addWidget(label);
            layout->addStretch(1);
            row.resize(label->sizeHint().width(), 20);
            row.show();
            EXPECT_EQ(label->shownText(), QString::fromUtf8(text));
            label->setFixedWidth(label->sizeHint().width() / 2);
            EXPECT_NE(label->shownText(), QString::fromUtf8(text));
        }
    }
}

} // namespace
} // namespace vf
