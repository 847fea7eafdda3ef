/*
 * Checks how a JSON container list becomes ContainerInfo records, along with the ID check, the
 * text cleaning and the action table. The record tests build their input from the bottom up:
 * element() wraps raw members in an object with an ID, list() joins objects into an array, and
 * only() or parseContainers() turns that into records to compare. Unfit values are mostly dropped
 * or replaced, while a value of the wrong JSON type makes the parse throw, which isMalformed()
 * detects.
 */
#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerInfo.h"
#include "ContainerEngine/ContainerText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

// The first twelve digits of idA, all "a", are the name that a container without one gets in the
// tests below. idB differs within its first twelve, so a mixed-up record shows.
const QByteArray idA = QByteArray(64, 'a');
const QByteArray idB = QByteArray("0123456789abcdef").repeated(4);

QByteArray list(const std::vector<QByteArray>& elements)
{
    QByteArray json = "[";
    // Before the first element the text is just the bracket, so a size above 1 means a comma is
    // due. No elements give "[]".
    for (const QByteArray& element : elements)
        json += (json.size() > 1 ? "," : "") + element;
    return json + "]";
}

// One element with a valid id and the given further members.
QByteArray element(const QByteArray& members = {}, const QByteArray& id = idA)
{
    return "{\"Id\":\"" + id + "\"" + (members.isEmpty() ? "" : "," + members) + "}";
}

// ADD_FAILURE does not end the test, hence the empty record on a wrong count: the caller goes on
// to its next case. A parse error is not caught here and fails the whole test.
ContainerInfo only(const QByteArray& members)
{
    const std::vector<ContainerInfo> infos = ContainerAPI::parseContainers(list({element(members)}));
    if (infos.size() != 1) {
        ADD_FAILURE() << "expected one container for " << members.toStdString();
        return {};
    }
    return infos.front();
}

// A successful parse and a ContainerAPIError of another code both give false, so EXPECT_TRUE on
// this also pins the kind of error.
bool isMalformed(const QByteArray& json)
{
    try {
        ContainerAPI::parseContainers(json);
    } catch (const ContainerAPIError& error) {
        return error == ContainerAPIError(ContainerAPIError::Code::malformed);
    }
    return false;
}

TEST(ContainerRecordsTest, ElementsWithoutAContainerIDAreLeftOutAndTheRestKeepTheirOrder)
{
    // This and the next ID have the right length of 64, so only their last character can be the
    // reason for refusal.
    const QByteArray upper = QByteArray(63, 'a') + "A";
    const QByteArray nonHex = QByteArray(63, 'a') + "g";
    const std::vector<ContainerInfo> infos = ContainerAPI::parseContainers(
        list({element({}, idB), element({}, upper), element({}, QByteArray(63, 'a')), element({}, QByteArray(65, 'a')),
              element({}, nonHex), element({}, idA)}));
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].id, QString::fromLatin1(idB));
    EXPECT_EQ(infos[1].id, QString::fromLatin1(idA));
    EXPECT_EQ(infos[0].shortID(), QStringLiteral("0123456789ab"));
}

TEST(ContainerRecordsTest, NamesLoseOneLeadingSlashAndAreBounded)
{
    const QString longName(250, u'n');
    const struct {
        QByteArray names;
        QString expected;
    } cases[] = {
        {R"("Names":["/web","/other"])", QStringLiteral("web")},
        {R"("Names":["//x"])", QStringLiteral("/x")},
        {R"("Names":["plain"])", QStringLiteral("plain")},
        {R"("Names":[])", QStringLiteral("aaaaaaaaaaaa")},
        {R"("Names":null)", QStringLiteral("aaaaaaaaaaaa")},
        {{}, QStringLiteral("aaaaaaaaaaaa")},
        {R"("Names":["/)" + longName.toLatin1() + "\"]", longName.left(200) + QChar(0x2026)},
        {R"("Names":["/)" + QByteArray(200, 'm') + "\"]", QString(200, u'm')},
        {R"("Names":["/we\nb\u200e "])", QStringLiteral("web")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(only(c.names).name, c.expected) << c.names.toStdString();
}

TEST(ContainerRecordsTest, StatesAreMatchedWithoutLetterCaseAndOtherWordsAreUnknown)
{
    using State = ContainerInfo::State;
    // A missing, null, empty or unfamiliar state gives unknown instead of an error, so the
    // container stays in the list.
    const struct {
        QByteArray members;
        State expected;
    } cases[] = {
        {R"("State":"Running")", State::running}, {R"("State":"paused")", State::paused},
        {R"("State":"EXITED")", State::exited},   {R"("State":"removing")", State::removing},
        {R"("State":"starting")", State::unknown}, {R"("State":"")", State::unknown},
        {R"("State":null)", State::unknown},      {{}, State::unknown},
    };
    for (const auto& c : cases) {
        const ContainerInfo info = only(c.members);
        EXPECT_EQ(info.state, c.expected) << c.members.toStdString();
        EXPECT_EQ(info.isRunning(), c.expected == State::running) << c.members.toStdString();
    }
}

TEST(ContainerRecordsTest, TextsAreCleanedToTheirLimits)
{
    // Status is cut at 120 characters and image at 300, each tried with one too many. The newline
    // is removed, not turned into a space, so the words close up to "5minutes".
    const ContainerInfo info = only(R"("Status":"Up 5\nminutes\t","Image":")" + QByteArray(301, 'i') + "\"");
    EXPECT_EQ(info.status, QStringLiteral("Up 5minutes"));
    EXPECT_EQ(info.image, QString(300, u'i') + QChar(0x2026));
    EXPECT_EQ(only(R"("Status":")" + QByteArray(121, 's') + "\"").status, QString(120, u's') + QChar(0x2026));
    EXPECT_EQ(only({}).image, QString());
    EXPECT_EQ(only({}).status, QString());
}

TEST(ContainerRecordsTest, CreationTimesOutsideAnyPlausibleRangeAreAbsent)
{
    EXPECT_EQ(only(R"("Created":1700000000)").created,
              QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()));
    EXPECT_EQ(only(R"("Created":-5.5)").created, QDateTime::fromMSecsSinceEpoch(-5500, QTimeZone::utc()));
    // A number too large for a date is still a number, so only the time is lost. A string such as
    // "yesterday" spoils the whole list in the next test.
    EXPECT_EQ(only(R"("Created":1e300)").created, std::nullopt);
    EXPECT_EQ(only(R"("Created":null)").created, std::nullopt);
    EXPECT_EQ(only({}).created, std::nullopt);
}

TEST(ContainerRecordsTest, MembersOfAnotherJSONTypeMakeTheWholeListMalformed)
{
    // Some rows put a good element first to show that one bad element discards the whole list. An
    // ID that is missing, null or a number is malformed, whereas a string that is no container ID
    // merely leaves its element out. Likewise the ports 80.5 and 1e30 spoil the list, but 65536
    // only drops its entry in the ports test.
    const QByteArray cases[] = {
        "{}",
        "not json",
        "[1]",
        list({element(), R"({"Names":["/x"]})"}),
        list({element(), R"({"Id":null})"}),
        list({element(), R"({"Id":5})"}),
        list({element(R"("Names":"/web")")}),
        list({element(R"("Names":["/web",7])")}),
        list({element(R"("Image":3)")}),
        list({element(R"("State":true)")}),
        list({element(R"("Created":"yesterday")")}),
        list({element(R"("Labels":["a"])")}),
        list({element(R"("Labels":{"a":1})")}),
        list({element(R"("Mounts":{})")}),
        list({element(R"("Mounts":[{"Destination":"/d","RW":"true"}])")}),
        list({element(R"("Mounts":[{"Destination":5}])")}),
        list({element(R"("Ports":[5])")}),
        list({element(R"("Ports":[{"PrivatePort":80.5}])")}),
        list({element(R"("Ports":[{"PrivatePort":80,"PublicPort":"8080"}])")}),
        list({element(R"("Ports":[{"PrivatePort":1e30}])")}),
        list({element(R"("Ports":[{"PrivatePort":80,"Type":6}])")}),
        // Refused elements are left out, but a wrong type anywhere still spoils the list.
        list({element({}, "short"), element(R"("Ports":[{"PrivatePort":"80"}])", "short")}),
    };
    for (const QByteArray& json : cases)
        EXPECT_TRUE(isMalformed(json)) << json.toStdString();
    // Null counts as missing for each of these members, and an unfamiliar member, here Extra, does
    // no harm with its nested values.
    const ContainerInfo nulls = only(R"("Image":null,"Status":null,"Labels":null,"Mounts":null,"Ports":null,)"
                                     R"("Created":null,"Extra":{"Nested":[1,"x"]})");
    EXPECT_EQ(nulls.mounts.size(), 0u);
    EXPECT_EQ(nulls.compose, std::nullopt);
}

TEST(ContainerRecordsTest, MountsNeedAnAbsoluteDestination)
{
    using Kind = ContainerMount::Kind;
    // Six mounts go in and four come out: the relative destination and the tmpfs without one are
    // dropped. A missing RW means writable, a missing name stays absent, a missing source is
    // empty, and npipe and a missing type both become other.
    const ContainerInfo info = only(
        R"("Mounts":[{"Type":"volume","Name":"vol1","Source":"/var/lib/v","Destination":"/mnt/vol","RW":true},)"
        R"({"Type":"bind","Source":"/srv","Destination":"/mnt/bind","RW":false},)"
        R"({"Type":"Bind","Destination":"relative"},{"Type":"tmpfs"},)"
        R"({"Type":"npipe","Destination":"/pipe"},{"Destination":"/x"}])");
    const std::vector<ContainerMount> expected {
        {Kind::volume, QStringLiteral("vol1"), QStringLiteral("/var/lib/v"), QStringLiteral("/mnt/vol"), true},
        {Kind::bind, std::nullopt, QStringLiteral("/srv"), QStringLiteral("/mnt/bind"), false},
        {Kind::other, std::nullopt, QString(), QStringLiteral("/pipe"), true},
        {Kind::other, std::nullopt, QString(), QStringLiteral("/x"), true},
    };
    EXPECT_EQ(info.mounts, expected);
}

TEST(ContainerRecordsTest, MountsBeyondTheFirst200AreIgnored)
{
    QByteArray mounts = R"("Mounts":[{"Destination":"relative"})";
    // This makes 251 mounts with the relative one. The first 200 are that one and /m0 to /m198,
    // which leaves 199 records.
    for (int i = 0; i < 250; ++i)
        mounts += R"(,{"Destination":"/m)" + QByteArray::number(i) + "\"}";
    const ContainerInfo info = only(mounts + "]");
    ASSERT_EQ(info.mounts.size(), 199u) << "the refused first mount still counts among the 200";
    EXPECT_EQ(info.mounts.back().destination, QStringLiteral("/m198"));
}

TEST(ContainerRecordsTest, PortsAreCheckedDeduplicatedAndSortedByPortThenProtocol)
{
    // Nine entries give five ports. A missing type means tcp, so two of the entries for port 53
    // are duplicates. A missing private port, -1 and 65536 drop the entry, but the public port
    // 70000 is only left out of its record.
    const ContainerInfo info = only(
        R"("Ports":[{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},)"
        R"({"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},)"
        R"({"PrivatePort":53,"Type":"UDP"},{"PrivatePort":53},{"PrivatePort":53,"Type":"tcp"},)"
        R"({"PublicPort":9000},{"PrivatePort":-1},{"PrivatePort":65536},)"
        R"({"PrivatePort":443,"PublicPort":70000,"IP":")" + QByteArray(65, '1') + R"("}])");
    ASSERT_EQ(info.ports.size(), 5u);
    EXPECT_EQ(info.ports[0], (ContainerPort {53, std::nullopt, std::nullopt, QStringLiteral("tcp")}));
    EXPECT_EQ(info.ports[1], (ContainerPort {53, std::nullopt, std::nullopt, QStringLiteral("udp")}));
    // The two records for port 80 differ by address alone, which the sort by port and protocol
    // does not settle, so either order is accepted.
    const std::vector<ContainerPort> web(info.ports.begin() + 2, info.ports.begin() + 4);
    EXPECT_TRUE(std::ranges::count(web, ContainerPort {80, 8080, QStringLiteral("0.0.0.0"), QStringLiteral("tcp")}) == 1);
    EXPECT_TRUE(std::ranges::count(web, ContainerPort {80, 8080, QStringLiteral("::"), QStringLiteral("tcp")}) == 1);
    EXPECT_EQ(info.ports[4],
              (ContainerPort {443, std::nullopt, QString(64, u'1') + QChar(0x2026), QStringLiteral("tcp")}));
}

TEST(ContainerRecordsTest, ComposeLabelsNeedTheProjectLabel)
{
    // The project label decides whether there is a record at all, and an empty one still counts.
    // With it, a missing service is an empty string and a relative working folder is absent.
    const struct {
        QByteArray labels;
        std::optional<ComposeLabels> expected;
    } cases[] = {
        {R"("Labels":{"com.docker.compose.project":"shop","com.docker.compose.service":"web",)"
         R"("com.docker.compose.project.working_dir":"/srv/shop","other":"x"})",
         ComposeLabels {QStringLiteral("shop"), QStringLiteral("web"), QStringLiteral("/srv/shop")}},
        {R"("Labels":{"com.docker.compose.project":"shop","com.docker.compose.project.working_dir":"srv/shop"})",
         ComposeLabels {QStringLiteral("shop"), QString(), std::nullopt}},
        {R"("Labels":{"com.docker.compose.project":""})", ComposeLabels {}},
        {R"("Labels":{"com.docker.compose.service":"web","com.docker.compose.project.working_dir":"/srv"})",
         std::nullopt},
        {R"("Labels":{})", std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(only(c.labels).compose, c.expected) << c.labels.toStdString();
}

TEST(ContainerRecordsTest, OnlyTheFirstThousandElementsAreRead)
{
    // The refused element at index 0 uses up one of the thousand places. The loop starts at 1 so
    // that each name carries its index: places 1 to 999 give c1 to c999.
    std::vector<QByteArray> elements {element({}, "refused")};
    for (int i = 1; i < 1200; ++i)
        elements.push_back(element(R"("Names":["/c)" + QByteArray::number(i) + "\"]"));
    const std::vector<ContainerInfo> infos = ContainerAPI::parseContainers(list(elements));
    ASSERT_EQ(infos.size(), 999u);
    EXPECT_EQ(infos.front().name, QStringLiteral("c1"));
    EXPECT_EQ(infos.back().name, QStringLiteral("c999"));
}

TEST(ContainerRecordsTest, ContainerIDsAreSixtyFourLowerCaseHexDigits)
{
    const struct {
        QString text;
        bool expected;
    } cases[] = {
        {QString::fromLatin1(idB), true},
        {QString(64, u'f'), true},
        {QString(63, u'a'), false},
        {QString(65, u'a'), false},
        {QString(63, u'a') + u'A', false},
        {QString(63, u'a') + u'g', false},
        {QString(63, u'a') + QChar(0xff10), false}, // a full-width digit
        {QString(), false},
    };
    // Both overloads must agree, though they see different lengths for the full-width digit: one
    // UTF-16 unit, so 64 in all, but three UTF-8 bytes, so 66. The string form has to reject it by
    // its value.
    for (const auto& c : cases) {
        EXPECT_EQ(ContainerAPI::isContainerID(QStringView(c.text)), c.expected) << c.text.toStdString();
        EXPECT_EQ(ContainerAPI::isContainerID(QByteArrayView(c.text.toUtf8())), c.expected) << c.text.toStdString();
    }
}

TEST(ContainerTextTest, ControlAndFormatCharactersVanishAndLongTextsAreCutByCharacters)
{
    const QString accented = QStringLiteral("e\u0301");   // one character of two scalars
    // The limit counts visible characters, so an accented pair or an emoji of two UTF-16 units is
    // not split. Trimming comes before the count: "ab   \n" fits a limit of 2 and gets no
    // ellipsis. The ellipsis comes on top of the limit, so "abcd" cut at 3 gives four characters.
    const struct {
        QString text;
        int limit;
        QString expected;
    } cases[] = {
        {QStringLiteral("  a\tb\r\nc  "), 10, QStringLiteral("abc")},
        {QStringLiteral("\u202Eevil\u200B\uFEFF"), 10, QStringLiteral("evil")},
        {QStringLiteral("\u0007bell\u0085"), 10, QStringLiteral("bell")},
        {QStringLiteral("\u00A0 padded \u2003"), 10, QStringLiteral("padded")},
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {QStringLiteral("abcd"), 3, QStringLiteral("abc\u2026")},
        {accented + accented + accented, 2, accented + accented + QChar(0x2026)},
        {QStringLiteral("\U0001F600\U0001F600"), 1, QStringLiteral("\U0001F600\u2026")},
        {QStringLiteral("ab   \n"), 2, QStringLiteral("ab")},
        {QString(), 5, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainerText::clean(c.text, c.limit), c.expected) << c.text.toStdString();
}

TEST(ContainerActionTest, EachActionAppliesToItsStatesOnly)
{
    using State = ContainerInfo::State;
    // Each action is tried on all of these, so a state wrongly allowed fails as well as one
    // wrongly refused. A new state is covered only once it is added here.
    const std::vector<State> states {State::running, State::paused,  State::restarting, State::created,
                                     State::exited,  State::dead,    State::removing,   State::unknown};
    const struct {
        ContainerAction action;
        std::vector<State> applies;
        QString endpoint;
    } cases[] = {
        {ContainerAction::start, {State::created, State::exited, State::dead}, QStringLiteral("start")},
        {ContainerAction::stop, {State::running, State::paused, State::restarting}, QStringLiteral("stop?t=10")},
        {ContainerAction::restart, {State::running, State::paused, State::created, State::exited},
         QStringLiteral("restart?t=10")},
        {ContainerAction::pause, {State::running}, QStringLiteral("pause")},
        {ContainerAction::unpause, {State::paused}, QStringLiteral("unpause")},
    };
    // Fails when an action is added without a row in the table, which the loop alone would not
    // notice.
    ASSERT_EQ(std::size(cases), allContainerActions.size());
    for (const auto& c : cases) {
        for (const State state : states)
            EXPECT_EQ(applies(c.action, state), std::ranges::count(c.applies, state) == 1)
                << rawValue(c.action).toStdString() << " on " << rawValue(state).toStdString();
        EXPECT_EQ(endpoint(c.action), c.endpoint);
        EXPECT_EQ(containerAction(rawValue(c.action)), c.action);
    }
    EXPECT_EQ(containerAction(QStringLiteral("Start")), std::nullopt);
    EXPECT_EQ(containerAction(QStringLiteral("stop?t=10")), std::nullopt);
    EXPECT_EQ(containerAction(QString()), std::nullopt);
}

} // namespace
} // namespace vf
