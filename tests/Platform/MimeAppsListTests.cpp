#include "Platform/MimeAppsList.h"

#include "TestSupport/TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf {
namespace {

TEST(MimeAppsList, OnlyTheTypesDefaultLineChanges)
{
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        // Replaced in place, spacing and comments around it kept.
        {"# mine\n[Default Applications]\n  text/plain = old.desktop\nimage/png=a.desktop\n",
         "# mine\n[Default Applications]\ntext/plain=new.desktop\nimage/png=a.desktop\n"},
        // The same key in another group stays; a later duplicate in the group, which would win, goes.
        {"[Added Associations]\ntext/plain=old.desktop;\n[Default Applications]\ntext/plain=a.desktop\ntext/plain=b.desktop\n",
         "[Added Associations]\ntext/plain=old.desktop;\n[Default Applications]\ntext/plain=new.desktop\n"},
        // Added at the group's end, before the blank line that ends it; a commented line is not the key.
        {"[Default Applications]\n#text/plain=x.desktop\nimage/png=a.desktop\n\n[Removed Associations]\n",
         "[Default Applications]\n#text/plain=x.desktop\nimage/png=a.desktop\ntext/plain=new.desktop\n\n[Removed Associations]\n"},
        // No group: it is added at the end, the last line closed first.
        {"[Added Associations]\nimage/png=a.desktop;", "[Added Associations]\nimage/png=a.desktop;\n\n[Default Applications]\ntext/plain=new.desktop\n"},
        {"", "[Default Applications]\ntext/plain=new.desktop\n"},
        // Bytes that are not UTF-8 on other lines survive.
        {"[Default Applications]\nx/\xff=a.desktop\r\ntext/plain=old.desktop\n",
         "[Default Applications]\nx/\xff=a.desktop\r\ntext/plain=new.desktop\n"},
    };
    for (const Case& item : cases)
        EXPECT_EQ(MimeAppsList::withDefault(item.before, QStringLiteral("text/plain"), QStringLiteral("new.desktop")),
                  QByteArray(item.after))
            << item.before;
}

// Our id goes first and the user's others stay after it; taking it out keeps the others, and the
// line goes with the last id.
TEST(MimeAppsList, OursFirstAndOursOutTouchOnlyTheTypesFirstLine)
{
    struct Case {
        const char* before;
        const char* first;
        const char* without;
    };
    const Case cases[] = {
        {"[Default Applications]\ntext/plain=a.desktop;b.desktop;\n",
         "[Default Applications]\ntext/plain=us.desktop;a.desktop;b.desktop;\n",
         "[Default Applications]\ntext/plain=a.desktop;b.desktop;\n"},
        {"[Default Applications]\ntext/plain=a.desktop;us.desktop\n# c\n",
         "[Default Applications]\ntext/plain=us.desktop;a.desktop;\n# c\n", "[Default Applications]\ntext/plain=a.desktop\n# c\n"},
        {"# only\n[Default Applications]\nimage/png=a.desktop\n",
         "# only\n[Default Applications]\nimage/png=a.desktop\ntext/plain=us.desktop\n",
         "# only\n[Default Applications]\nimage/png=a.desktop\n"},
        {"[Added Associations]\ntext/plain=us.desktop;\n[Default Applications]\ntext/plain=us.desktop\n",
         "[Added Associations]\ntext/plain=us.desktop;\n[Default Applications]\ntext/plain=us.desktop\n",
         "[Added Associations]\ntext/plain=us.desktop;\n[Default Applications]\n"},
    };
    const QString type = QStringLiteral("text/plain");
    const QString us = QStringLiteral("us.desktop");
    for (const Case& item : cases) {
        const QByteArray first = MimeAppsList::withFirst(item.before, type, us);
        EXPECT_EQ(first, QByteArray(item.first)) << item.before;
        EXPECT_EQ(MimeAppsList::without(first, type, us), QByteArray(item.without)) << item.before;
    }
}

TEST(MimeAppsList, ALinkedListIsWrittenThroughAndKeepsItsMode)
{
    test::TempTree tree;
    const std::string target = tree.file("dotfiles/list", "# kept\n[Default Applications]\ntext/plain=a.desktop\n");
    ::chmod(target.c_str(), 0640);
    tree.folder("config");
    tree.symlink("config/mimeapps.list", "../dotfiles/list");
    MimeApplications::Environment environment;
    environment.configHome = QString::fromStdString(tree.path("config"));
    MimeAppsList::setDefault(QStringLiteral("text/plain"), QStringLiteral("b.desktop"), environment);
    struct stat status {};
    ASSERT_EQ(::lstat(tree.path("config/mimeapps.list").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    QFile file(QString::fromStdString(target));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("# kept\n[Default Applications]\ntext/plain=b.desktop\n"));

    // A list that does not exist yet is made, with its folders.
    environment.configHome = QString::fromStdString(tree.path("fresh/config"));
    MimeAppsList::setDefault(QStringLiteral("text/plain"), QStringLiteral("b.desktop"), environment);
    QFile made(QString::fromStdString(tree.path("fresh/config/mimeapps.list")));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), QByteArray("[Default Applications]\ntext/plain=b.desktop\n"));
}

} // namespace
} // namespace vf
