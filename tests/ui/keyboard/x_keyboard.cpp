/*
 * Sends keys over an X connection of its own; usable() must hold first, since repeatHeldKeys,
 * focus and send pass display_ on unchecked.
 */
#include "x_keyboard.h"

#include <QWindow>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

XKeyboard::XKeyboard() : display_(XOpenDisplay(nullptr)) {}

XKeyboard::~XKeyboard()
{
    if (display_) XCloseDisplay(display_);
}

bool XKeyboard::usable() const
{
    int event, error, major, minor;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

void XKeyboard::repeatHeldKeys()
{
    XAutoRepeatOn(display_);
    // The first repeat comes after 250 ms, then one every 15 ms, about 66 a second.
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 250, 15);
    XSync(display_, False);
}

void XKeyboard::focus(QWindow *window)
{
    XSetInputFocus(display_, ::Window(window->winId()), RevertToParent, CurrentTime);
    XSync(display_, False);
}

void XKeyboard::send(Key key, bool down, unsigned long delayMs)
{
    const KeySym symbol = key == Space ? XK_space : key == Return ? XK_Return : XK_Shift_L;
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False, delayMs);
    // Waits until the server has processed the event, so a delayMs of 100 blocks the caller about
    // that long.
    XSync(display_, False);
}
