#pragma once

#include "services/http/http_client.h"

#include <QObject>

#include <exception>
#include <memory>

// The configuration event stream: one listener, nothing sent before start(). Each "event:" line of
// the body arrives as eventReceived; closed() comes once at the end, after a failure (error() then
// tells which) or when the body ends. Nothing is emitted after cancel() or destruction.
class ConfigEventStream : public QObject {
    Q_OBJECT
public:
    ConfigEventStream(std::shared_ptr<HttpClient> client, HttpRequest request, QObject *parent = nullptr);
    ~ConfigEventStream() override;

    void start();
    void cancel();
    bool isStarted() const { return started_; }
    // The failure that closed the stream; null after a normal end.
    std::exception_ptr error() const { return error_; }
    QString errorText() const;

signals:
    void eventReceived(const QString &name);
    void closed();

private:
    struct Shared;
    static QCoro::Task<> run(std::shared_ptr<Shared> shared, std::shared_ptr<HttpClient> client,
                             HttpRequest request);

    std::shared_ptr<HttpClient> client_;
    HttpRequest request_;
    std::shared_ptr<Shared> shared_;
    bool started_ = false;
    std::exception_ptr error_;
};
