#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Where the host's power notices come from: logind on Linux, power broadcasts on Windows.
class PowerNoticeSource {
public:
    virtual ~PowerNoticeSource() = default;
};

// The window host's side of the "com.naveth.tunnel/system" channel: turns the host's own notices into
// the channel's calls. "willSleep" and "wake" come from the power notices, "didBecomeActive" from the
// application becoming active. A host without power notices sends only the activation; the service's
// heartbeat still notices a sleep.
class SystemEventHost : public QObject {
    Q_OBJECT
public:
    // Starts listening at once; activation needs a running QGuiApplication.
    explicit SystemEventHost(QObject *parent = nullptr);
    ~SystemEventHost() override;

    // The process-wide host, made on first use.
    static SystemEventHost &instance();

    // What the platform part reports. Hosts may tell of one sleep or resume more than once (each
    // top-level window gets the broadcast; Windows follows an automatic resume with a second notice
    // once the user is back): each is sent once, until the other one comes.
    void noticeSleep();
    void noticeResume();

signals:
    // One call on the channel, by its method name.
    void call(const QString &method);

private:
    std::unique_ptr<PowerNoticeSource> power_;
    bool sleeping_ = false;
    bool resumeSent_ = false;
};

// The platform part; made by the host's constructor.
std::unique_ptr<PowerNoticeSource> makePowerNoticeSource(SystemEventHost &host);
