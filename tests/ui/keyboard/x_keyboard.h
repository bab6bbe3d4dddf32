#pragma once

class QWindow;
struct _XDisplay;

// A keyboard of its own on the test's X server (XTest), typing into the client's window: the key
// events come from the server as a user's do, a held key repeated by the server's own auto-repeat.
class XKeyboard {
public:
    enum Key { Space, Return, Shift };

    XKeyboard();
    ~XKeyboard();
    XKeyboard(const XKeyboard &) = delete;
    XKeyboard &operator=(const XKeyboard &) = delete;

    // An X server with the XTest extension.
    bool usable() const;
    // The server repeats a held key, as on a desktop.
    void repeatHeldKeys();
    void focus(QWindow *window);
    // `delayMs`: the server holds the event back that long first, so that each lands at a time of its own.
    void send(Key key, bool down, unsigned long delayMs = 0);

private:
    _XDisplay *display_;
};
