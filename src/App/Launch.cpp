#include "App/Launch.h"

#include "App/AppDelegate.h"
#include "App/AppQuickSearch.h"
#include "App/BrowserContextMenu.h"
#include "App/KeyringNotices.h"
#include "App/MainMenu.h"
#include "App/NativeBrowserWindows.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "Platform/ApplicationDelegate.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"
#include "Remote/RemoteServices.h"
#include "Storage/SecureStorage.h"
#include "Views/WheelFocus.h"
#include "Window/Destination.h"
#include "WindowView/BrowserWindowController.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string_view>

namespace vf::Launch {

namespace {

Q_LOGGING_CATEGORY(lcLaunch, "vellfiles.launch")

} // namespace

void useActivationToken(const QByteArray& token)
{
    // Qt's Wayland window reads it when the window asks to be activated.
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
}

void useApplicationStores()
{
    SecureStorage::useApplicationStorage(std::make_shared<KeyringNotices>());
    Prefs::useApplicationPreferences([]() -> NotificationCenter& { return NotificationCenter::shared(); });
    // The sounds take their application flavour here once they exist.
}

void configure(QApplication& app)
{
    QApplication::setOrganizationName(QStringLiteral("VellFiles"));
    QApplication::setApplicationName(QStringLiteral("VellFiles"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("vellfiles"));
    // Menus stay in the windows, where their shortcuts behave the same on every desktop.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    app.setQuitOnLastWindowClosed(false);
    // Scrolling past a pop-up, slider or spin box never changes it; one rule for the whole run.
    if (!app.findChild<WheelFocus*>(QString(), Qt::FindDirectChildrenOnly))
        new WheelFocus(&app);
}

InstanceChannel::Request request(const LaunchArguments::Parsed& arguments, std::string workingFolder)
{
    InstanceChannel::Request asked;
    asked.workingFolder = std::move(workingFolder);
    // The desktop lets the running program's window come forward with the token it gave us.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const QByteArray token = qgetenv(name); !token.isEmpty() && asked.activationToken.empty())
            asked.activationToken = token.toStdString();
    }
    switch (arguments.action) {
    case LaunchArguments::Parsed::Action::search:
        asked.kind = InstanceChannel::Kind::search;
        if (!arguments.searchText.empty())
            asked.arguments = {arguments.searchText};
        return asked;
    case LaunchArguments::Parsed::Action::newWindow:
        asked.kind = InstanceChannel::Kind::newWindow;
        return asked;
    case LaunchArguments::Parsed::Action::recents:
        asked.kind = InstanceChannel::Kind::recents;
        return asked;
    case LaunchArguments::Parsed::Action::none:
        break;
    }
    if (arguments.taken.empty())
        return asked;
    asked.kind = arguments.reveal ? InstanceChannel::Kind::reveal : InstanceChannel::Kind::open;
    asked.arguments = arguments.taken;
    return asked;
}

void perform(AppDelegate& delegate, const InstanceChannel::Request& request)
{
    const QByteArray token = QByteArray::fromStdString(request.activationToken);
    switch (request.kind) {
    case InstanceChannel::Kind::reopen:
        useActivationToken(token);
        delegate.reopen();
        return;
    case InstanceChannel::Kind::search:
        delegate.quickSearch().open(request.arguments.empty()
                                        ? std::optional<QString>()
                                        : std::optional<QString>(QString::fromUtf8(request.arguments.front())),
                                    token);
        return;
    case InstanceChannel::Kind::newWindow:
        useActivationToken(token);
        delegate.newWindow();
        return;
    case InstanceChannel::Kind::recents:
        useActivationToken(token);
        delegate.frontController().go(Destination::recents(), nullptr, std::nullopt, true, true);
        return;
    case InstanceChannel::Kind::open:
    case InstanceChannel::Kind::reveal:
        break;
    }
    // The arguments were the asking start's; they hold no options any more.
    const std::vector<std::string_view> arguments(request.arguments.begin(), request.arguments.end());
    LaunchArguments::Parsed parsed = LaunchArguments::parse(arguments, request.workingFolder, false);
    for (const QString& line : parsed.skipped)
        qCWarning(lcLaunch).noquote() << line;
    if (request.kind == InstanceChannel::Kind::reveal) {
        if (!parsed.addresses.empty())
            qCWarning(lcLaunch) << "addresses are not revealed:" << parsed.addresses.size();
        delegate.reveal(parsed.files);
        return;
    }
    delegate.open(parsed.addresses, std::move(parsed.files), request.workingFolder);
}

void serveRequests(InstanceChannel& channel, AppDelegate& delegate)
{
    QObject::connect(&channel, &InstanceChannel::requested, &delegate,
                     [delegate = QPointer<AppDelegate>(&delegate)](const InstanceChannel::Request& asked) {
                         if (delegate)
                             perform(*delegate, asked);
                     });
}

std::unique_ptr<AppDelegate> start(const InstanceChannel::Request& request, bool withoutWindows)
{
    // The container of the process, over its process-wide services and the program's windows.
    BrowserServices::Parts parts;
    parts.windows = nativeBrowserWindows();
    parts.contextMenus = BrowserContextMenu::forPanes();
    // The sidebar's Empty Trash… goes to the application's command, as the menu's does.
    parts.emptyTrash = [](QWidget* window) { MainMenu::dispatcher(window).perform(CommandItem("emptyTrash:")); };
    static BrowserServices services(ServiceAssembly::completed(std::move(parts)));
    // The sessions and the copy tree look saved servers up in the registry from the first window on.
    services.remote().servers().load();
    // Staged clipboard copies and extracted previews serve one run; what the last run left goes
    // before anything is staged.
    services.copies().removeClipboardStaging();
    auto delegate = std::make_unique<AppDelegate>(services);
    ApplicationDelegate::set(delegate.get());
    delegate->willFinishLaunching();
    if (withoutWindows)
        delegate->launchWithoutWindows();
    // Requests at launch come between the two steps: opened files replace the first windows.
    const bool opens = request.kind == InstanceChannel::Kind::open || request.kind == InstanceChannel::Kind::reveal;
    if (opens)
        perform(*delegate, request);
    QTimer::singleShot(0, delegate.get(), &AppDelegate::didFinishLaunching);
    // A launch opens its first window anyway; the search and Recents come once it is up.
    if (request.kind == InstanceChannel::Kind::search || request.kind == InstanceChannel::Kind::recents) {
        QTimer::singleShot(0, delegate.get(), [delegate = QPointer<AppDelegate>(delegate.get()), request] {
            if (delegate)
                delegate->whenFirstListingShown([delegate, request] {
                    if (delegate)
                        perform(*delegate, request);
                });
        });
    }
    return delegate;
}

} // namespace vf::Launch
