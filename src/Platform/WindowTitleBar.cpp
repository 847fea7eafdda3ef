#include "Platform/WindowTitleBar.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace vf::WindowTitleBar {

namespace {

enum Atom { variant, scheme, utf8, atomCount };

// Interned once per connection: a round trip each, and the names never change meaning.
struct Atoms {
    xcb_connection_t* connection = nullptr;
    std::array<xcb_atom_t, atomCount> atoms {};
};

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

const Atoms& atomsOf(xcb_connection_t* connection)
{
    static Atoms interned;
    if (interned.connection == connection)
        return interned;
    constexpr std::array<const char*, atomCount> names {themeVariantProperty, colorSchemeProperty, "UTF8_STRING"};
    std::array<xcb_intern_atom_cookie_t, atomCount> cookies {};
    for (int i = 0; i < atomCount; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    for (int i = 0; i < atomCount; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        interned.atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    interned.connection = connection;
    return interned;
}

void setText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             const std::string& text)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8, std::uint32_t(text.size()),
                        text.data());
}

} // namespace

bool isX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && connection();
}

bool apply(QWindow& window, const Look& look)
{
    if (!window.handle() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    xcb_connection_t* x = connection();
    if (!x)
        return false;
    const Atoms& atoms = atomsOf(x);
    const auto id = xcb_window_t(window.winId());
    if (atoms.atoms[variant] != XCB_ATOM_NONE && atoms.atoms[utf8] != XCB_ATOM_NONE)
        setText(x, id, atoms.atoms[variant], atoms.atoms[utf8], look.dark ? "dark" : "light");
    // KWin reads the path as a Latin-1 string and opens it as a file name: bytes as they are.
    if (atoms.atoms[scheme] != XCB_ATOM_NONE) {
        if (look.colorScheme.empty())
            xcb_delete_property(x, id, atoms.atoms[scheme]);
        else
            setText(x, id, atoms.atoms[scheme], XCB_ATOM_STRING, look.colorScheme);
    }
    xcb_flush(x);
    return true;
}

} // namespace vf::WindowTitleBar
