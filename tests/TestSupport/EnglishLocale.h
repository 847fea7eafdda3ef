#pragma once

#include <QLocale>

#include <gtest/gtest.h>

namespace vf::test {

// A test whose texts are the English (United States) ones whatever the machine's language; the
// default locale before it comes back after it.
class EnglishLocaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

private:
    QLocale m_locale;
};

} // namespace vf::test
