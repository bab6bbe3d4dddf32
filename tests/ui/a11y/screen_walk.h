#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

class UiHarness;

// The screens a user meets, and the way to each from the first screen: the walk every check that
// goes over the whole client (Tab reach, text contrast) takes.
namespace a11y {

// A screen reached from the first screen, signed in or out, by clicking `steps` in turn ("lock" locks
// the client instead, with the PIN that `pin` sets first); `shown` is an item the screen shows.
struct Screen {
    QString name;
    bool signedIn = false;
    bool pin = false;
    QStringList steps;
    QString shown;
};

// Every screen, sheet and dialog of the client, each by its shortest way.
QList<Screen> screens();

// Waits for the started client's first screen: signed in, the main screen with the account's details
// in; else the sign-in screen.
bool waitForFirstScreen(UiHarness &ui, bool signedIn);

// From the first screen to `screen`, then until it has loaded its data, nothing moves any more and
// the window has drawn it.
bool goTo(UiHarness &ui, const Screen &screen);

} // namespace a11y

Q_DECLARE_METATYPE(a11y::Screen)
