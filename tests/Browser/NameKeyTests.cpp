#include "Browser/NameKey.h"
#include "Support/Collation.h"
#include "Platform/URL.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <optional>
#include <string>
#include <thread>

namespace vf {
namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// A name key orders every pair of names as the collator's own key does, whatever the names hold,
// and its copies stay valid after the key they were copied from is gone.
TEST(NameKey, OrdersAsTheCollatorsKey)
{
    const std::vector<QString> names {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("file2"),
        QStringLiteral("file10"),
        QStringLiteral("file10.txt"),
        QStringLiteral("File10.TXT"),
        QStringLiteral("file010"),
        QStringLiteral("café"),
        QStringLiteral("cafe"),
        QStringLiteral("Ωmega"),
        QStringLiteral("日本語のファイル名"),
        displayString(std::string("caf\xE9\xFF")),
        QStringLiteral("a name long enough that its key is longer than the room a short one takes up.tar.gz"),
        QStringLiteral(".hidden"),
        QStringLiteral("~backup"),
    };
    std::vector<NameKey> keys;
    for (const QString& name : names) {
        std::optional<NameKey> made = NameKey::of(name);
        keys.push_back(*made);
        made.reset();
        EXPECT_FALSE(keys.back().isNull());
        EXPECT_EQ(keys.back().compare(NameKey(Collation::sortKey(name))), 0) << name.toStdString();
    }
    for (std::size_t a = 0; a < names.size(); ++a) {
        const QCollatorSortKey collators = Collation::sortKey(names[a]);
        for (std::size_t b = 0; b < names.size(); ++b) {
            EXPECT_EQ(sign(keys[a].compare(keys[b])), sign(collators.compare(Collation::sortKey(names[b]))))
                << names[a].toStdString() << " against " << names[b].toStdString();
        }
    }
    NameKey moved = std::move(keys.front());
    EXPECT_TRUE(keys.front().isNull());
    EXPECT_EQ(sign(moved.compare(keys[1])), sign(Collation::sortKey(QString()).compare(Collation::sortKey(names[1]))));
}

// A name key's bytes are those of the collator's own key, whatever the names hold and whichever
// language orders them. A thread keeps its collators, so each language gets a thread of its own.
TEST(NameKey, BytesAreTheCollatorsKey)
{
    const std::vector<QString> names {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("file2"),
        QStringLiteral("File010"),
        QStringLiteral("v1.10.3-rc2"),
        QString(300, u'7'),
        QStringLiteral("café"),
        QStringLiteral("Cafe"),
        QStringLiteral("ä"),
        QStringLiteral("ß"),
        QStringLiteral("Ωmega"),
        QStringLiteral("日本語のファイル名"),
        // Marks out of canonical order: the key is only right after normalising them.
        QStringLiteral("e\u0302\u0323"),
        QStringLiteral("ﬁle ǅ"),
        QStringLiteral(".hidden"),
        QStringLiteral("a b"),
        QStringLiteral("a-b"),
        QStringLiteral("~backup"),
        displayString(std::string("caf\xE9\xFF")),
        displayString(std::string("tab\there\x80\\")),
        // A key longer than the room a thread starts with.
        QString(3000, u'x') + QStringLiteral("é9"),
    };
    const QLocale before;
    for (const char* language : {"C", "en_US", "de_DE", "sv_SE", "ja_JP"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(language)));
        std::thread([&] {
            for (const QString& name : names) {
                const NameKey collators(Collation::sortKey(name));
                EXPECT_EQ(NameKey::of(name).bytes(), collators.bytes()) << language << ": " << name.left(40).toStdString();
            }
        }).join();
    }
    QLocale::setDefault(before);
}

} // namespace
} // namespace vf
