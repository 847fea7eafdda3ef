#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <expected>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace vf {

// One running program per user: a later start hands its request to the running one over a local
// socket in a private folder of the user, and ends. Both ends check that the other is the same
// user. Main thread only.
class InstanceChannel final : public QObject {
    Q_OBJECT
public:
    // What a start asks of the running program.
    enum class Kind : quint32 {
        open = 1,     // open what the arguments name
        reopen = 2,   // started with nothing to open: a window to work in
        reveal = 3,   // show the items the arguments name selected in their folders
        search = 4,   // the quick search, its text the one argument when there is one
        newWindow = 5,   // one new window
        recents = 6,   // the recent files in the front window
    };
    // The arguments are the command line's paths and addresses as given, bytes; a relative path
    // is taken against the working folder of the start that asked, which is absolute.
    struct Request {
        Kind kind = Kind::reopen;
        std::string workingFolder;
        std::vector<std::string> arguments;
        // The asking start's XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID, which lets the desktop
        // bring the running program's window forward; empty when it had none.
        std::string activationToken;
        friend bool operator==(const Request&, const Request&) = default;
    };

    // The largest message taken, its header included.
    static constexpr qsizetype maximumMessageSize = 1 << 20;
    // A peer that has not sent its whole message by then is dropped.
    static constexpr int readLimitMilliseconds = 10'000;
    // How long a start waits for the running program to take its request.
    static constexpr int answerLimitMilliseconds = 10'000;

    // The channel's folder, "<runtime>/vellfiles" when there is a runtime folder, else
    // ProgramFolder::runtimeFallback(temporary); made with mode 0700 when missing. Refused, with the reason,
    // unless it is a folder (not a link) of this user that no one else may enter.
    static std::expected<std::string, QString> folder(const std::optional<std::string>& runtimeFolder,
                                                      const std::string& temporaryFolder);
    // The same for this process: $XDG_RUNTIME_DIR, else the temporary folder.
    static std::expected<std::string, QString> folder();
    // The socket in a channel folder.
    static std::string socketPath(const std::string& folder);

    // A whole message: the payload's length (4 bytes, big-endian), then the payload.
    static QByteArray encode(const Request& request);
    // The request of a payload (the message without its header); none when it is malformed.
    static std::optional<Request> decode(QByteArrayView payload);

    enum class Claim {
        handedOver,   // a running program took the request: this start ends
        serving,      // this start is the running program and takes the requests of later ones
        alone,        // no usable channel: this start runs without one
        noAnswer,     // a program holds the channel but did not take the request
    };

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Hands the request to the running program, else becomes it. Starts at the same moment are
    // put in line by a lock in the folder, so exactly one of them serves.
    Claim claim(const Request& request);
    // The same with the channel's folder given (tests).
    Claim claim(const Request& request, const std::string& folder);
    // Takes no more requests: the program is ending. A later start becomes the program.
    void close();

Q_SIGNALS:
    // A later start asked for this.
    void requested(const vf::InstanceChannel::Request& request);

private:
    bool listen(const std::string& path);
    void acceptPending();
    // What one peer has sent so far.
    struct Pending {
        QByteArray buffer;
        bool finished = false;   // answered or refused
    };
    void readFrom(QLocalSocket* socket, Pending& pending);
    static void refuse(QLocalSocket* socket, const char* reason);

    QLocalServer* m_server = nullptr;
};

} // namespace vf
