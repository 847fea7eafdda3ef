/*
 * Runs the sheet that connects to a network share, an SFTP server or an S3 bucket, or edits a
 * saved SFTP or S3 server. The chosen kind decides which fields show and which connect method the
 * default button starts. Shares go through the mount session with callbacks; SFTP and S3 both
 * build a RemoteServer and meet in tryConnecting, whose coroutine awaits the result. One attempt
 * runs at a time: the mount session's state or m_connection marks it, and a result that no longer
 * matches is dropped. Bad input and failures stay on the sheet as a message, while success closes
 * it first and then calls onConnected or onServer.
 */
#include "WindowSheets/ConnectToServerController.h"

#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Records/ServerConnection.h"
#include "Remote/RemoteFiles.h"
#include "Support/OwnThread.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/SharePasswordDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

// Sizes from this many bytes upwards are refused, so a file of exactly 1,048,576 bytes already
// gives no hosts.
constexpr qsizetype configLimit = 1'048'576;

// Strips only spaces and tabs, from both ends; line breaks and other white space stay. Text made
// of blanks alone moves begin up to end and gives an empty string, which callers treat like an
// empty field.
QString trimmedSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// A new connection opens on the kind kept in the settings, an edited server on its own kind, which
// is S3 or else SFTP. The kind is read through m_editing because the parameter has already been
// moved from.
ConnectToServerController::ConnectToServerController(std::optional<RemoteServer> editing,
                                                     ServerConnectionSettings& settings, ServerMountSession& mounts,
                                                     RemoteConnections& connections, SshHosts sshHosts,
                                                     QWidget* parent)
    : QDialog(parent)
    , m_editing(std::move(editing))
    , m_settings(settings)
    , m_mounts(mounts)
    , m_connections(connections)
    , m_kind(!m_editing ? settings.kind()
                        : (m_editing->kind == RemoteServer::Kind::s3 ? Kind::s3 : Kind::sftp))
{
    // The widgets must exist before readHosts starts: a host source that finishes at once would go
    // straight on to fill the address list.
    build();
    spawn(readHosts(QPointer(this), sshHosts ? std::move(sshHosts) : SshHosts(&sshConfigHosts)),
          "ConnectToServerController.readHosts");
}

// An attempt does not outlive its sheet. The request is taken out of m_connection before it is
// cancelled, so if awaitConnection resumes inside cancel() it finds no request of its own and
// leaves the half-destroyed sheet alone.
ConnectToServerController::~ConnectToServerController()
{
    m_mounts.cancel();
    if (m_connection)
        std::exchange(m_connection, std::nullopt)->cancel();
}

// Collects the names on the Host lines of an SSH configuration, in file order and without
// duplicates. "Host web *.example.org !old db" gives web and db: patterns with * or ?, negations
// and names that fail isValidHost are left out, as they are no addresses to connect to.
QStringList ConnectToServerController::hostsIn(const QByteArray& configuration)
{
    // Checked here as well as in sshConfigHosts: a file that grows between the size check and the
    // read arrives cut off at the limit, and is refused instead of being parsed with a broken last
    // line.
    if (configuration.size() >= configLimit)
        return {};
    QString text = QString::fromUtf8(configuration);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The other line separators become plain newlines so that one split below handles them all.
    // The empty lines this can create are dropped by SkipEmptyParts.
    for (const char16_t brk : {u'\x0B', u'\x0C', u'\r', u'\x85', u'\u2028', u'\u2029'})
        text.replace(QChar(brk), QChar(u'\n'));
    QStringList hosts;
    // The equals sign counts as a separator too, so "Host=web" and "Host web" give the same words.
    static const QRegularExpression separators(QStringLiteral("[ \t=]+"));
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(separators, Qt::SkipEmptyParts);
        // The keyword matches in any case. A Host line with no name after it has fewer than two
        // words and is skipped, as is a comment line, whose first word begins with #.
        if (words.size() < 2 || words[0].compare(QLatin1String("host"), Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& word : words.mid(1)) {
            if (word.contains(u'*') || word.contains(u'?') || word.startsWith(u'!') || !RemoteServer::isValidHost(word))
                continue;
            if (!hosts.contains(word))
                hosts.push_back(word);
        }
    }
    return hosts;
}

// The default host source. It reads the file on a thread of its own so that a slow home folder
// does not block the sheet, and the work captures nothing, so it does not depend on the sheet
// staying open. A file that is absent, unreadable or too large gives an empty list.
QCoro::Task<QStringList> ConnectToServerController::sshConfigHosts()
{
    auto work = [] {
        QFile file(QDir::homePath() + QStringLiteral("/.ssh/config"));
        if (!file.open(QIODevice::ReadOnly) || file.size() >= configLimit)
            return QStringList();
        return hostsIn(file.read(configLimit));
    };
    co_return co_await OwnThread::run(std::move(work));
}

ConnectToServerController::Endpoint ConnectToServerController::endpoint(const QString& typed)
{
    QString text = trimmedSpaces(typed);
    if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        text.remove(0, 8);
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        text.remove(0, 7);
    while (text.endsWith(u'/'))
        text.chop(1);
    // A port that is present but unreadable becomes -1 rather than no port, so "host:abc" and
    // "host:" stay distinct from "host" and the mistake is not silently taken for the default
    // port. Signs are refused because toLongLong would accept them.
    const auto portOf = [](const QString& portText) -> std::optional<std::int64_t> {
        bool ok = false;
        const qlonglong port = portText.toLongLong(&ok, 10);
        return ok && !portText.startsWith(u'+') && !portText.startsWith(u'-') ? std::optional<std::int64_t>(port)
                                                                               : std::optional<std::int64_t>(-1);
    };
    if (text.startsWith(u'[') && text.contains(u']')) {
        const qsizetype close = text.indexOf(u']');
        const QString inside = text.mid(1, close - 1);
        const QString after = text.mid(close + 1);
        if (after.isEmpty())
            return {inside, std::nullopt};
        if (after.startsWith(u':'))
            return {inside, portOf(after.mid(1))};
        // Anything else after the closing bracket makes the whole text the host, brackets
        // included, instead of dropping the tail.
        return {text, std::nullopt};
    }
    // Exactly one colon means host and port. A bare IPv6 address such as ::1 has more, so it falls
    // through and is taken whole as the host.
    if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        return {text.left(colon), portOf(text.mid(colon + 1))};
    }
    return {text, std::nullopt};
}

// The host used when the endpoint field is empty: region eu-west-1 gives
// s3.eu-west-1.amazonaws.com. fill() compares against the same result to decide whether a saved
// host was typed or derived, so both uses must keep to this one function.
QString ConnectToServerController::defaultHost(const QString& region)
{
    return region.isEmpty() ? QStringLiteral("s3.amazonaws.com") : QStringLiteral("s3.%1.amazonaws.com").arg(region);
}

void ConnectToServerController::build()
{
    setWindowTitle(tr("Connect to Server"));
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    auto* title = new QLabel(m_editing ? tr("Edit “%1”", "Sheet title: editing a saved server").arg(m_editing->name)
                                       : tr("Connect to Server"));
    // Plain text, because the title can hold a saved server's name and angle brackets in it must
    // not be read as markup.
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setObjectName(QStringLiteral("title"));
    stack->addWidget(title);
    stack->addSpacing(6);

    m_kindRow = new QWidget;
    auto* kinds = new QHBoxLayout(m_kindRow);
    kinds->setContentsMargins(0, 0, 0, 0);
    kinds->setSpacing(0);
    m_kindPicker = new QButtonGroup(this);
    // The order must follow the raw values of Kind: the index becomes the button's ID, which is
    // matched with int(m_kind) and turned back into a kind by kindChanged.
    const QString kindTitles[] {tr("Network Share"), QStringLiteral("SFTP"), tr("S3 Bucket")};
    for (int index = 0; index < 3; ++index) {
        auto* segment = new QPushButton(kindTitles[index]);
        segment->setCheckable(true);
        // Qt makes a focused auto-default button the dialog's default. Turning that off here and
        // on the other side buttons keeps Return for the connect button.
        segment->setAutoDefault(false);
        m_kindPicker->addButton(segment, index);
        kinds->addWidget(segment);
    }
    kinds->addStretch(1);
    m_kindPicker->button(int(m_kind))->setChecked(true);
    m_kindRow->setHidden(m_editing.has_value());
    QObject::connect(m_kindPicker, &QButtonGroup::idClicked, this, &ConnectToServerController::kindChanged);
    stack->addWidget(m_kindRow);
    stack->addSpacing(6);

    m_address = new QComboBox;
    m_address->setEditable(true);
    m_address->setMaxVisibleItems(10);
    m_address->setInsertPolicy(QComboBox::NoInsert);
    m_address->completer()->setCompletionMode(QCompleter::InlineCompletion);
    m_address->setAccessibleName(tr("Server address"));
    // Long recent addresses scroll in the field rather than widen the sheet.
    m_address->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_address->setMinimumContentsLength(20);
    QObject::connect(m_address, &QComboBox::editTextChanged, this, &ConnectToServerController::hideMessage);
    stack->addWidget(m_address);

    m_s3Form = buildS3Form();
    stack->addWidget(m_s3Form);

    m_hint = new QLabel;
    m_hint->setWordWrap(true);
    m_hint->setTextFormat(Qt::PlainText);
    QFont small = m_hint->font();
    small.setPointSizeF(11);
    m_hint->setFont(small);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(m_hint);

    m_message = new QLabel;
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(small);
    m_message->setStyleSheet(QStringLiteral("color: #FF3B30"));
    m_message->setHidden(true);
    stack->addWidget(m_message);
    stack->addSpacing(8);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_clearRecents = new QPushButton(tr("Clear Recents"));
    m_clearRecents->setAutoDefault(false);
    QObject::connect(m_clearRecents, &QPushButton::clicked, this, &ConnectToServerController::clearRecents);
    footer->addWidget(m_clearRecents);
    footer->addStretch(1);
    // A spinning arc: a busy progress bar is drawn by some styles as a blank button.
    m_spinner = new BusyIndicator;
    m_spinner->setFixedSize(m_spinner->sizeHint());
    footer->addWidget(m_spinner);
    m_cancelButton = new QPushButton(tr("Cancel"));
    m_cancelButton->setAutoDefault(false);
    QObject::connect(m_cancelButton, &QPushButton::clicked, this, &ConnectToServerController::cancel);
    footer->addWidget(m_cancelButton);
    m_connectButton = new QPushButton(m_editing ? tr("Save", "Button: save the edited server") : tr("Connect"));
    m_connectButton->setDefault(true);
    QObject::connect(m_connectButton, &QPushButton::clicked, this, &ConnectToServerController::connectClicked);
    footer->addWidget(m_connectButton);
    stack->addLayout(footer);

    // Comes after all widgets are made, since showKind sets the hint and Clear Recents, and a
    // changed address calls hideMessage, which needs m_message. fill() follows because showKind
    // clears the address list and its text.
    showKind();
    if (m_editing)
        fill(*m_editing);
}

QWidget* ConnectToServerController::buildS3Form()
{
    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(6);
    grid->setHorizontalSpacing(8);
    int row = 0;
    // Adds one labelled row and moves row on, so the order of the calls is the order on screen;
    // the six fields take rows 0 to 5 and the check box row 6. The object name is what s3Field
    // looks up.
    const auto field = [&](const QString& label, const QString& placeholder, const char* name, bool secure = false) {
        auto* text = new QLabel(label);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(placeholder);
        edit->setObjectName(QLatin1String(name));
        edit->setAccessibleName(label);
        if (secure)
            edit->setEchoMode(QLineEdit::Password);
        // textEdited reports only the user's typing, so filling the fields from a saved server
        // does not count as an edit.
        QObject::connect(edit, &QLineEdit::textEdited, this, &ConnectToServerController::hideMessage);
        grid->addWidget(text, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
        return edit;
    };
    m_s3Name = field(tr("Name", "Field: what the sidebar calls the bucket"),
                     tr("Optional", "Placeholder: a field that can stay empty"), "s3Name");
    m_s3Bucket = field(tr("Bucket", "Field: an S3 bucket's name"), QStringLiteral("my-bucket"), "s3Bucket");
    m_s3Region = field(tr("Region", "Field: an S3 region, like us-east-1"), QStringLiteral("us-east-1"), "s3Region");
    m_s3Endpoint = field(tr("Endpoint", "Field: the S3 service's host name"),
                         tr("Amazon S3 for the region", "Placeholder: the endpoint field left empty means AWS"),
                         "s3Endpoint");
    m_s3KeyID = field(tr("Access Key ID", "Field: the S3 access key's ID"), QStringLiteral("AKIA…"), "s3KeyID");
    m_s3Secret = field(tr("Secret Key", "Field: the S3 secret access key"),
                       m_editing ? tr("Unchanged", "Placeholder: the secret key stays as saved") : QString(),
                       "s3Secret", true);
    m_s3PathStyle = new QCheckBox(tr("Path-style addresses (MinIO and most S3-compatible services)"));
    grid->addWidget(m_s3PathStyle, row, 1);
    return form;
}

QLineEdit* ConnectToServerController::s3Field(const char* name) const
{
    return m_s3Form->findChild<QLineEdit*>(QLatin1String(name));
}

// Fits the sheet to m_kind: which fields show, the hint, the suggestions and the Clear Recents
// button. Clearing the combo box also wipes its edit text, hence the copy taken first.
void ConnectToServerController::showKind()
{
    m_address->setHidden(m_kind == Kind::s3);
    m_s3Form->setVisible(m_kind == Kind::s3);
    const QString typed = m_address->currentText();
    m_address->clear();
    switch (m_kind) {
    case Kind::share: {
        m_hint->setText(tr("smb://server/share, afp://, nfs:// or a WebDAV https:// address. A server name alone "
                           "connects with SMB."));
        m_address->lineEdit()->setPlaceholderText(QStringLiteral("smb://server/share"));
        const QStringList recents = m_settings.recents();
        m_address->addItems(recents);
        // Set after the items, because adding the first item to an empty combo box selects it and
        // puts its text in the field. A new share connection starts with the first recent address.
        m_address->setEditText(m_editing ? typed : (recents.isEmpty() ? QString() : recents.front()));
        m_clearRecents->setHidden(recents.isEmpty());
        break;
    }
    case Kind::sftp:
        m_hint->setText(tr("user@host, a Host from ~/.ssh/config, or sftp://user@host:port/folder. Your SSH keys "
                           "and agent log in; a password is asked for when one is needed."));
        m_address->lineEdit()->setPlaceholderText(QStringLiteral("ada@files.example.org"));
        for (const RemoteServer& server : m_connections.savedServers()) {
            if (server.kind == RemoteServer::Kind::sftp)
                m_address->addItem(server.address());
        }
        addHosts();
        m_address->setEditText(m_editing ? typed : QString());
        m_clearRecents->setHidden(true);
        break;
    case Kind::s3:
        m_hint->setText(tr("Amazon S3, or an S3-compatible service with its endpoint (Cloudflare R2, Backblaze B2, "
                           "Wasabi, MinIO…). The secret key is kept in your keyring."));
        m_address->setEditText(typed);
        m_clearRecents->setHidden(true);
        break;
    }
    fitContents();
}

void ConnectToServerController::fitContents()
{
    // 480 wide unless a text that cannot wrap needs more; as high as the wrapped texts need, so
    // an error and the hint under it are never cut.
    QLayout* stack = layout();
    // Texts and visibility have just changed, and the layout would otherwise catch up only on a
    // later event. Activating it now makes the sizes read below current.
    stack->invalidate();
    stack->activate();
    const int width = std::max(sheetWidth, stack->totalMinimumSize().width());
    const int height = stack->hasHeightForWidth() ? stack->totalHeightForWidth(width) : stack->totalSizeHint().height();
    setFixedSize(width, std::max(height, stack->totalMinimumSize().height()));
}

// Puts a saved server's values in the fields. The secret key is not filled in; its placeholder
// says that leaving it empty keeps the saved one.
void ConnectToServerController::fill(const RemoteServer& server)
{
    if (server.kind == RemoteServer::Kind::sftp) {
        m_address->setEditText(server.address());
        return;
    }
    m_s3Name->setText(server.name);
    m_s3Bucket->setText(server.bucket.value_or(QString()));
    m_s3Region->setText(server.region.value_or(QString()));
    m_s3KeyID->setText(server.accessKeyID.value_or(QString()));
    m_s3PathStyle->setChecked(server.pathStyle.value_or(false));
    // A derived host is shown as an empty endpoint, so that changing the region later also moves
    // the host. Shown as text, s3.eu-west-1.amazonaws.com would stay in place after the region
    // became us-east-1.
    if (server.host == defaultHost(server.region.value_or(QString())) && !server.port) {
        m_s3Endpoint->clear();
    } else {
        // An IPv6 host with a port needs brackets, or endpoint() could not tell the port from the
        // address: ::1 with port 9000 is shown as [::1]:9000 and reads back the same.
        QString shown = server.host.contains(u':') && server.port ? u'[' + server.host + u']' : server.host;
        if (server.port)
            shown += u':' + QString::number(*server.port);
        m_s3Endpoint->setText(shown);
    }
}

// Adds the configured hosts after the saved servers, skipping an entry already listed with the
// same spelling, so repeated calls add nothing twice.
void ConnectToServerController::addHosts()
{
    for (const QString& host : m_hosts) {
        if (m_address->findText(host, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            m_address->addItem(host);
    }
}

QCoro::Task<void> ConnectToServerController::readHosts(QPointer<ConnectToServerController> self, SshHosts sshHosts)
{
    QStringList hosts = co_await sshHosts();
    // The sheet may have been closed during the read; the weak pointer is the only way to tell.
    if (!self)
        co_return;
    self->m_hosts = std::move(hosts);
    // With another kind showing, the hosts just wait in m_hosts and showKind adds them on a switch
    // to SFTP. Otherwise the typed text is put back, since adding to an empty list would replace
    // it.
    if (self->m_kind == Kind::sftp) {
        const QString typed = self->m_address->currentText();
        self->addHosts();
        self->m_address->setEditText(typed);
    }
}

void ConnectToServerController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing sets the focus; a sheet that is hidden and shown again keeps the
    // field the user was in.
    if (!std::exchange(m_shownOnce, true))
        focusFirstField();
}

// For S3 the cursor starts in the bucket, or in the secret key when editing. The address is
// selected whole, so typing replaces a prefilled recent one.
void ConnectToServerController::focusFirstField()
{
    if (m_kind == Kind::s3) {
        (m_editing ? m_s3Secret : m_s3Bucket)->setFocus();
        return;
    }
    m_address->setFocus();
    m_address->lineEdit()->selectAll();
}

void ConnectToServerController::kindChanged(int kind)
{
    m_kind = ServerConnectionSettings::kindFromRawValue(kind).value_or(Kind::share);
    // Stored at once, not on success, so the next new sheet opens on this kind even if this one is
    // cancelled.
    m_settings.setKind(m_kind);
    if (QAbstractButton* segment = m_kindPicker->button(int(m_kind)))
        segment->setChecked(true);
    hideMessage();
    showKind();
    focusFirstField();
}

void ConnectToServerController::showMessage(const QString& text)
{
    m_message->setText(text);
    m_message->setHidden(false);
    fitContents();
}

void ConnectToServerController::hideMessage()
{
    if (m_message->isHidden())
        return;
    m_message->setHidden(true);
    fitContents();
}

// Starting an attempt clears the last message, so failures must call setBusy(false) and then
// showMessage. The Cancel button is left out of the disabled controls because it is how the user
// stops a running attempt.
void ConnectToServerController::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_spinner->start();
    else
        m_spinner->stop();
    if (busy)
        hideMessage();
    for (QWidget* control : std::initializer_list<QWidget*> {m_connectButton, m_address, m_kindRow, m_s3Name,
                                                            m_s3Bucket, m_s3Region, m_s3Endpoint, m_s3KeyID,
                                                            m_s3Secret})
        control->setEnabled(!busy);
}

void ConnectToServerController::connectClicked()
{
    // Pressing the button again during an attempt does nothing, so m_connection is not overwritten
    // while a request is pending.
    if (m_mounts.isConnecting() || m_connection)
        return;
    switch (m_kind) {
    case Kind::share:
        connectShare();
        break;
    case Kind::sftp:
        connectSFTP();
        break;
    case Kind::s3:
        connectS3();
        break;
    }
}

void ConnectToServerController::connectShare()
{
    const auto checked = ServerConnection::url(m_address->currentText());
    if (!checked) {
        showMessage(checked.error().message);
        return;
    }
    // Set before connect(), so that a callback arriving at once is not followed by a sheet stuck
    // in the busy state.
    setBusy(true);
    const QUrl server = *checked;
    m_mounts.connect(server, [self = QPointer(this), server](std::optional<ServerConnection::Outcome> outcome) {
        if (!self)
            return;
        self->setBusy(false);
        // The outcome has three states: none ends the attempt without a message, an error is shown
        // and leaves the sheet open for another try, and a value is the mount point.
        if (!outcome)
            return;
        if (!outcome->has_value()) {
            self->showMessage(outcome->error().message);
            return;
        }
        self->m_settings.remember(URL::fromQUrl(server));
        const URL mountPoint = **outcome;
        // The callback is copied before finish(), because closing may delete the sheet and self
        // with it.
        const auto connected = self->onConnected;
        self->finish();
        if (connected)
            connected(mountPoint);
    },
    [self = QPointer(this)](ServerConnection::LoginQuestion question,
                            std::function<void(std::optional<ServerConnection::Login>)> reply) {
        // The question is still answered when the sheet is gone or the attempt has ended, so that
        // the asker is not left waiting.
        if (!self || !self->m_mounts.isConnecting()) {
            reply(std::nullopt);
            return;
        }
        self->askLogin(question, std::move(reply));
    });
}

void ConnectToServerController::askLogin(const ServerConnection::LoginQuestion& question,
                                         std::function<void(std::optional<ServerConnection::Login>)> reply)
{
    if (m_passwordDialog)
        m_passwordDialog->reject();
    // Replying can end the attempt or close the sheet, so both are checked afresh afterwards.
    // Giving up on the password gives up the whole connection, and the fields become usable again.
    auto answered = [self = QPointer(this), reply = std::move(reply)](std::optional<ServerConnection::Login> login) {
        const bool gaveUp = !login;
        reply(std::move(login));
        if (gaveUp && self && self->m_mounts.isConnecting()) {
            self->m_mounts.cancel();
            self->setBusy(false);
        }
    };
    auto* dialog = new SharePasswordDialog(question, std::move(answered), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_passwordDialog = dialog;
    dialog->open();
}

void ConnectToServerController::connectSFTP()
{
    auto parsed = RemoteServer::sftp(m_address->currentText());
    if (!parsed) {
        showMessage(RemoteServer::message(parsed.error()));
        return;
    }
    RemoteServer server = std::move(*parsed);
    if (m_editing) {
        server.id = m_editing->id;
        // A name equal to the old host was not chosen by hand, so it follows the new host. A
        // server named files.example.org is renamed with its host, while one named Backup keeps
        // its name.
        server.name = m_editing->name == m_editing->host ? server.host : m_editing->name;
    } else {
        for (const RemoteServer& saved : m_connections.savedServers()) {
            // Typing the address of a saved server takes over its ID and name, so the attempt
            // stands for that entry and not for a second one with the same host, user and port.
            if (saved.kind == RemoteServer::Kind::sftp && saved.host == server.host && saved.user == server.user
                && saved.port == server.port) {
                server.id = saved.id;
                server.name = saved.name;
                break;
            }
        }
    }
    tryConnecting(server, std::nullopt);
}

void ConnectToServerController::connectS3()
{
    RemoteServer server;
    server.kind = RemoteServer::Kind::s3;
    const QString bucket = trimmedSpaces(m_s3Bucket->text()).toLower();
    const QString region = trimmedSpaces(m_s3Region->text()).toLower();
    Endpoint typed = endpoint(m_s3Endpoint->text());
    // An endpoint of just ":9000" also has an empty host. Its port is dropped with it, since it
    // was not meant for the derived Amazon host.
    if (typed.host.isEmpty()) {
        typed.host = defaultHost(region);
        typed.port.reset();
    }
    server.host = typed.host;
    server.port = typed.port;
    server.bucket = bucket;
    server.region = region;
    const QString name = trimmedSpaces(m_s3Name->text());
    server.name = name.isEmpty() ? bucket : name;
    server.id = m_editing ? m_editing->id : RemoteServer::newUUIDText();
    server.accessKeyID = trimmedSpaces(m_s3KeyID->text());
    server.pathStyle = m_s3PathStyle->isChecked();
    if (const auto problem = server.validate()) {
        showMessage(RemoteServer::message(*problem));
        return;
    }
    const QString secret = m_s3Secret->text();
    // The secret is used exactly as typed, without trimming. An empty field is accepted only when
    // editing a server that has a stored secret; otherwise the user is asked for one.
    if (!secret.isEmpty())
        tryConnecting(server, secret);
    else if (m_editing && m_connections.hasSecret(server))
        tryConnecting(server, std::nullopt);
    else
        showMessage(tr("Type the secret key that goes with the access key ID."));
}

void ConnectToServerController::tryConnecting(const RemoteServer& server, const std::optional<QString>& secret)
{
    const RemoteConnectionRequest request = m_connections.connect(server, secret);
    // Stored before the coroutine starts: awaitConnection accepts a result only if m_connection
    // holds the same ID, and a request that is already done could finish inside spawn.
    m_connection = request;
    setBusy(true);
    spawn(awaitConnection(QPointer(this), request), "ConnectToServerController.connecting");
}

QCoro::Task<void> ConnectToServerController::awaitConnection(QPointer<ConnectToServerController> self,
                                                             RemoteConnectionRequest request)
{
    std::optional<RemoteServer> connected;
    std::exception_ptr failure;
    try {
        connected = co_await request.value();
    } catch (...) {
        // Only kept here, so that success and failure both pass the ownership check below before
        // the sheet is touched.
        failure = std::current_exception();
    }
    // A newer attempt or a cancel owns the sheet now.
    if (!self || !self->m_connection || self->m_connection->id != request.id)
        co_return;
    self->m_connection.reset();
    self->setBusy(false);
    if (request.isCancelled())
        co_return;
    if (failure) {
        // Rethrown only to sort by type: a cancellation ends quietly with the sheet still open,
        // and everything else falls through to the message.
        try {
            std::rethrow_exception(failure);
        } catch (const Cancelled&) {
            co_return;
        } catch (...) {
        }
        self->showMessage(RemoteFiles::message(failure));
        co_return;
    }
    const auto onServer = self->onServer;
    self->finish();
    if (onServer)
        onServer(*connected);
}

// During an attempt this stops the attempt and leaves the sheet open with its fields intact; with
// nothing running it closes the sheet.
void ConnectToServerController::cancel()
{
    if (m_passwordDialog)
        m_passwordDialog->reject();
    if (m_mounts.isConnecting()) {
        m_mounts.cancel();
        setBusy(false);
        return;
    }
    if (m_connection) {
        std::exchange(m_connection, std::nullopt)->cancel();
        setBusy(false);
        return;
    }
    finish();
}

// Escape and the window's close button reach QDialog::reject, so they too stop a running attempt
// first.
void ConnectToServerController::reject() { cancel(); }

// Calls done() directly, since reject() leads back through cancel() to here and would recurse
// without end. The result is Rejected even after success, so callers learn of a connection from
// the callbacks and not from the dialog's result.
void ConnectToServerController::finish() { done(QDialog::Rejected); }

void ConnectToServerController::clearRecents()
{
    m_settings.clearRecents();
    // Only the share list holds recents. Clearing it also empties the field, so the typed address
    // is put back.
    if (m_kind == Kind::share) {
        const QString typed = m_address->currentText();
        m_address->clear();
        m_address->setEditText(typed);
    }
    m_clearRecents->setHidden(true);
}

} // namespace vf
