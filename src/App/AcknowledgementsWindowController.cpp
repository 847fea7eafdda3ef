/*
 * Shows a text file in a read-only window that is built at once and filled later. The constructor
 * makes the widgets, then starts a coroutine that reads the candidate files on another thread,
 * puts the result in the view and signals that it is there. The window may be shown before or
 * after that moment.
 */
#include "App/AcknowledgementsWindowController.h"

#include "Platform/SmallFile.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace vf {

namespace {

// The notices are some hundred KiB of text.
constexpr std::int64_t kLargestNotices = 16 * 1024 * 1024;

// Parameters are taken by value because the coroutine outlives the constructor's call; references
// would dangle after the first suspension. What follows the co_await touches a widget, so it has
// to run on the main thread.
QCoro::Task<void> fill(QPointer<AcknowledgementsWindowController> controller, QPointer<QPlainTextEdit> view,
                       QStringList files)
{
    // The closure owns the list and calls a static function, so the reading does not depend on the
    // controller still being alive.
    auto read = [files = std::move(files)] { return AcknowledgementsWindowController::notices(files); };
    const QString text = co_await OwnThread::run(std::move(read));
    // Both guarded pointers turn null when their object is destroyed during the read; the text is
    // then dropped and no signal sent.
    if (!view || !controller)
        co_return;
    view->setPlainText(text);
    Q_EMIT controller->noticesShown();
}

} // namespace

AcknowledgementsWindowController& AcknowledgementsWindowController::shared()
{
    // Held by a pointer that is never deleted, so no widget is destroyed during static
    // destruction, after the application object is gone. The first call needs a QApplication, as
    // it creates widgets.
    static AcknowledgementsWindowController* const controller = new AcknowledgementsWindowController();
    return *controller;
}

AcknowledgementsWindowController::AcknowledgementsWindowController(QStringList noticesFiles, QObject* parent)
    : QObject(parent)
{
    // A widget cannot have a plain QObject as parent, so the window has none and the destructor
    // deletes it.
    auto* window = new QWidget(nullptr, Qt::Window);
    m_window = window;
    window->setWindowTitle(tr("Acknowledgements"));
    window->setMinimumSize(minimumSize);
    window->resize(contentSize);

    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->document()->setDocumentMargin(16);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    m_text->setFont(mono);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to the layout makes it a child of the window, which from then on deletes it.
    layout->addWidget(m_text);

    // Started only once the view exists, because the coroutine gets its own pointer to it.
    spawn(fill(QPointer(this), QPointer(m_text), std::move(noticesFiles)), "Acknowledgements.notices");

    // Without a screen the position is left to the system. On a free area of 1920 by 1080 at the
    // origin, the 640 by 560 window goes to 640, 260.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

AcknowledgementsWindowController::~AcknowledgementsWindowController()
{
    // The guarded pointer is null if the window went first, and deleting null does nothing.
    delete m_window;
}

void AcknowledgementsWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QStringList AcknowledgementsWindowController::defaultNoticesFiles()
{
    const QString name = QString::fromLatin1(noticesName);
    const QString here = QCoreApplication::applicationDirPath();
    // The order is the order of preference. Paths need not exist, since the reader passes over
    // those it cannot read.
    QStringList files {here + QLatin1Char('/') + name, here + QStringLiteral("/../share/vellfiles/") + name};
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        files.push_back(folder + QStringLiteral("/vellfiles/") + name);
#ifdef VF_SOURCE_DIR
    files.push_back(QStringLiteral(VF_SOURCE_DIR "/resources/") + name);
#endif
    return files;
}

QString AcknowledgementsWindowController::notices(const QStringList& files)
{
    for (const QString& path : files) {
        const auto bytes = SmallFile::read(QFile::encodeName(path).toStdString(), kLargestNotices, SmallFile::Links::follow);
        if (!bytes)
            continue;
        // A new decoder for each file, so that an error found in one candidate does not count
        // against the next.
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8(*bytes);
        // A file with invalid UTF-8 is passed over like an unreadable one, while one that decodes
        // to empty text still ends the search.
        if (!utf8.hasError())
            return text;
    }
    return QString::fromLatin1(noticesName);
}

} // namespace vf
