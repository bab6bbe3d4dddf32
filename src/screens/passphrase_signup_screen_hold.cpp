/*
 * Holds one set of credentials in a single instance shared by C++ and QML. park() stores or
 * replaces the set, and take() hands it out once and leaves nothing behind.
 */
#include "screens/passphrase_signup_screen_hold.h"

#include <QCoreApplication>
#include <QJSEngine>

namespace {
PassphraseSignupScreenHold *instance_ = nullptr;
}

PassphraseSignupScreenHold::PassphraseSignupScreenHold(QObject *parent) : QObject(parent)
{
    if (!instance_) instance_ = this;
}

PassphraseSignupScreenHold::~PassphraseSignupScreenHold()
{
    if (instance_ == this) instance_ = nullptr;
}

void PassphraseSignupScreenHold::park(Credentials credentials)
{
    credentials_ = std::move(credentials);
    emit heldChanged();
}

std::optional<PassphraseSignupScreenHold::Credentials> PassphraseSignupScreenHold::take()
{
    if (!credentials_) return std::nullopt;
    std::optional<Credentials> taken = std::move(credentials_);
    // A moved-from optional still has a value; without the reset, held() would stay true and a
    // second take() would return leftovers.
    credentials_.reset();
    emit heldChanged();
    return taken;
}

PassphraseSignupScreenHold &PassphraseSignupScreenHold::instance()
{
    // The constructor stores itself in instance_, so the result of new is not needed here.
    if (!instance_) new PassphraseSignupScreenHold(qApp);
    return *instance_;
}

PassphraseSignupScreenHold *PassphraseSignupScreenHold::create(QQmlEngine *, QJSEngine *)
{
    PassphraseSignupScreenHold *hold = &instance();
    QJSEngine::setObjectOwnership(hold, QJSEngine::CppOwnership);
    return hold;
}
