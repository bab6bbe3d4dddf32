/*
 * Installs a Qt message handler for the object's lifetime and stores the text of each message. Qt
 * takes a plain function as handler, so a static pointer tells it which object is collecting.
 * Messages are not passed on to the earlier handler, which the destructor puts back.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects debug output while alive (one at a time). Messages from any thread are kept.
class DebugCapture {
public:
    DebugCapture()
    {
        // Set before the handler goes in, so the first message already finds its collector.
        current() = this;
        previous_ = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&mutex_);
        return messages_;
    }
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &m : messages())
            if (m.startsWith(prefix)) out.append(m);
        return out;
    }

private:
    static DebugCapture *&current()
    {
        static DebugCapture *c = nullptr;
        return c;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (DebugCapture *c = current()) {
            QMutexLocker lock(&c->mutex_);
            c->messages_.append(message);
        }
    }

    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList messages_;
};
