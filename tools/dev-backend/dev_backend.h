#pragma once

#include "dev_state.h"
#include "http_server.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

// One request as the back end saw it, for assertions.
struct DevRecord {
    QByteArray method;
    QByteArray path;  // raw, as sent
    QByteArray query; // raw
    DevHeaders headers;
    QByteArray body;
    QString route; // "POST /v1/auth/login", or "" when no route matched

    QByteArray header(QByteArrayView name) const;
    nlohmann::ordered_json json() const; // the body parsed, null when it is not JSON
};

// A misbehaviour for the next `times` calls of one route ("*" for every route).
struct DevFault {
    int status = 0;                 // answer with this status instead of running the route
    std::optional<QByteArray> body{}; // with this body (the route's body otherwise, or an error)
    DevHeaders headers{};           // extra headers, e.g. Location or Content-Type
    int headDelayMs = 0;            // wait this long before the head
    int bodyPieceDelayMs = 0;       // head at once, then the body in pieces this far apart
    int bodyPieces = 4;
    bool closeMidBody = false;   // promise the whole length, send half, close
    bool dropConnection = false; // close without an answer
    bool malformed = false;      // the body becomes broken JSON
    qint64 padTo = 0;            // the body grows to this many bytes, made as it is sent: blanks after it,
    QByteArray padKey{};         // or, for a JSON object body, this key's list of filler texts, then blanks
    bool unsized = false;        // the padded body goes without a length and ends with the connection
    int trickleMs = 0;           // head at once, then a byte this often, for ever
    int times = 1;               // -1: until cleared

    static DevFault fromJson(const nlohmann::json &j);
};

struct DevReply {
    int status = 200;
    DevHeaders headers;
    QByteArray body;
    bool streaming = false; // the route keeps the exchange (event stream)

    static DevReply json(int status, const nlohmann::ordered_json &body);
    static DevReply error(int status, const QString &code);
    static DevReply empty(int status = 204);
    static DevReply held() { return DevReply{200, {}, {}, true}; }
};

class DevBackend;

struct DevCall {
    const DevRequest &request;
    QStringList params; // the {x} segments, decoded
    DevBackend &backend;
    DevState &state;
    DevExchange *exchange;
    DevAccount *account = nullptr; // for routes that need a session
    DevSession *session = nullptr;

    nlohmann::ordered_json body() const; // the request body as JSON; an empty object when not JSON
    QString bodyText(const char *key) const;
};

using DevHandler = std::function<DevReply(DevCall &)>;

// The development back end: every endpoint the client calls, with state, request recording and
// fault knobs. Paths are served both under "/api" and at the root.
class DevBackend : public QObject {
    Q_OBJECT
public:
    explicit DevBackend(QObject *parent = nullptr);
    ~DevBackend() override;

    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    QString origin() const;  // http://127.0.0.1:<port>
    QString baseUrl() const; // origin + "/api"

    DevState &state() { return state_; }
    QStringList seedDemo() { return state_.seedDemo(); }
    // Keeps the accounts and sessions in this file: taken from it now when it exists (else written),
    // and written again after every request that may change them. "" on success, else what went
    // wrong.
    QString keepStateIn(const QString &path);
    // Writes the state file, if there is one (also for changes made outside a request).
    void persist();

    const QList<DevRecord> &requests() const { return records_; }
    QList<DevRecord> requestsTo(const QString &route) const;
    void clearRequests() { records_.clear(); }
    // Only the newest requests are kept, so a long run does not grow without bound.
    void setRecordLimit(qsizetype limit) { recordLimit_ = limit; }

    void setFault(const QString &route, const DevFault &fault) { faults_.insert(route, fault); }
    void clearFaults() { faults_.clear(); }

    // Tells the account's open event streams about a change ("config_changed", "policy_changed").
    void notifyAccount(const QString &accountId, const QString &event);
    // A new configuration for the account, announced on its streams.
    void touchConfig(DevAccount &account);
    int openStreams() const;
    // Operator replies arrive this long after a user message; negative: never.
    int autoReplyMs = -1;
    // Bytes of padded bodies handed to the sockets so far.
    qint64 paddedBytesSent = 0;

    // Used by the routes.
    void addRoute(const char *method, const QString &pattern, bool needsSession, DevHandler handler);
    // Held until the client closes it or its session ends (sign-out, revocation).
    void holdStream(const DevSession &session, DevExchange *exchange);

signals:
    void requestRecorded();

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        QString key;
        bool needsSession;
        DevHandler handler;
    };
    void handle(DevExchange *exchange);
    void send(DevExchange *exchange, DevReply reply, const std::optional<DevFault> &fault);
    std::optional<DevFault> takeFault(const QString &route);
    void closeRevokedStreams();

    DevState state_;
    QString stateFile_;
    DevHttpServer server_;
    QList<Route> routes_;
    QList<DevRecord> records_;
    qsizetype recordLimit_ = 10000;
    QHash<QString, DevFault> faults_;
    struct Stream {
        QString accountId;
        QString sessionId;
        QPointer<DevExchange> exchange;
    };
    QList<Stream> streams_;
};

// Route groups, one file each.
void addAuthRoutes(DevBackend &backend);
void addAccountRoutes(DevBackend &backend);
void addBillingRoutes(DevBackend &backend);
void addContentRoutes(DevBackend &backend);
