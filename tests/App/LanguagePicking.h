#pragma once

#include "Settings/LanguageSection.h"
#include "TestSupport/RunTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QStringList>
#include <QTest>

namespace vf::test {

// The language menu's entries as shown.
inline QStringList languageEntries(const LanguageSection& section)
{
    QStringList texts;
    for (int i = 0; i < section.picker()->count(); ++i)
        texts << section.picker()->itemText(i);
    return texts;
}

// Opens the language menu with a click on it and goes to the entry with the keys, as a click
// at once after opening is taken for the opening one; whether the entry was there.
inline bool chooseLanguage(LanguageSection& section, const QString& entry)
{
    QComboBox* picker = section.picker();
    const int index = picker->findText(entry);
    if (index < 0)
        return false;
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->rect().center());
    QAbstractItemView* list = picker->view();
    if (!waitUntil([&] { return list->isVisible() && QApplication::focusWidget() == list; }))
        return false;
    for (int at = list->currentIndex().row(); at < index; ++at)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    for (int at = list->currentIndex().row(); at > index; --at)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    return waitUntil([&] { return !list->isVisible(); });
}

// Clicks a button of the restart question; whether it showed with that button.
inline bool answerRestart(LanguageSection& section, const QString& button)
{
    if (!waitUntil([&] { return section.restartAlert() && section.restartAlert()->isVisible(); }))
        return false;
    for (QAbstractButton* shown : section.restartAlert()->buttons()) {
        if (shown->text() == button) {
            QTest::mouseClick(shown, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

} // namespace vf::test
