#pragma once

#include <QObject>
#include <QPointer>

// The loading state of a page that fetches its content anew on every reload and shows only the
// newest answer: a load that finishes after a newer one started, or after its page was destroyed,
// is dropped. Usage in a coroutine:
//
//     const LatestLoad::Ticket ticket = load_.begin();   // loading() is true from here
//     ... co_await the fetch ...
//     if (!ticket.current()) co_return;                  // never touches `this` when false
//     load_.end();
class LatestLoad {
public:
    // One load's claim on the page; copied into the coroutine frame, it outlives the page safely.
    class Ticket {
    public:
        // The page still exists and no newer load began since this one.
        bool current() const { return owner_ && load_->id_ == id_; }

    private:
        friend class LatestLoad;
        Ticket(QObject *owner, const LatestLoad *load, quint64 id) : owner_(owner), load_(load), id_(id) {}

        QPointer<QObject> owner_;
        const LatestLoad *load_;
        quint64 id_;
    };

    // `owner` holds this object; `loadingAtFirst` for a page that shows its loading state until the
    // first answer.
    explicit LatestLoad(QObject *owner, bool loadingAtFirst = false) : owner_(owner), loading_(loadingAtFirst) {}

    // A new load that replaces any running one.
    Ticket begin()
    {
        loading_ = true;
        return Ticket(owner_, this, ++id_);
    }
    // The newest load's answer is shown.
    void end() { loading_ = false; }

    bool loading() const { return loading_; }
    // How many loads began.
    quint64 started() const { return id_; }

private:
    QObject *owner_;
    quint64 id_ = 0;
    bool loading_;
};
