#pragma once

#include "account_records.h"
#include "config_event_stream.h"
#include "device_identity.h"
#include "location_records.h"
#include "services/http/http_client.h"
#include "session_records.h"

#include <QStringList>

#include <memory>

class UserAgentClient;

// The stateless client of the account API. Every authenticated call takes the access token; the
// account state supplies, refreshes and retries it. Failures are the BackendError kinds.
class AccountService {
public:
    AccountService(QString baseUrl, const QStringList &fronts = {});
    // Tests: a service over a given client.
    AccountService(QString baseUrl, std::shared_ptr<HttpClient> client);

    const QString &baseUrl() const { return baseUrl_; }
    HttpClient &client() const { return *client_; }

    // The built-in alternative front addresses: split at "," (or ";", as CMake lists them), trimmed,
    // blanks and repeats dropped. The one parser of the fronts setting.
    static QStringList builtFronts();
    static QStringList splitFronts(const QString &setting);

    static std::shared_ptr<HttpClient> buildClient(std::shared_ptr<UserAgentClient> inner,
                                                   const QString &baseUrl, const QStringList &fronts);

    // Sign-in and session
    QCoro::Task<Session> login(DeviceIdentity identity, QString email, QString language, QString password);
    QCoro::Task<Session> registerAccount(DeviceIdentity identity, QString email, QString language,
                                         QString password, QString referralCode);
    QCoro::Task<Session> passphraseLogin(QString accountNumber, DeviceIdentity identity, QString language,
                                         QString passphrase);
    QCoro::Task<PassphraseSignupResult> passphraseSignup(DeviceIdentity identity, QString language,
                                                         QString referralCode);
    QCoro::Task<Session> oauthGoogle(DeviceIdentity identity, QString idToken, QString language,
                                     QString referralCode);
    QCoro::Task<Session> refresh(QString refreshToken);
    // Never fails.
    QCoro::Task<> logout(QString refreshToken);
    QCoro::Task<QrLoginStart> qrStart();
    QCoro::Task<QrLoginPoll> qrPoll(QString nonce);
    QCoro::Task<> qrApprove(QString accessToken, QString deviceLabel, QString nonce);
    QCoro::Task<WebHandoff> createWebHandoff(QString accessToken, QString returnTo);

    // Account, billing and data
    QCoro::Task<MeResponse> getMe(QString token);
    QCoro::Task<ClientConfigBlob> getConfig(QString token, LocationSelection location,
                                            std::optional<QString> etag);
    // Not started: the request goes out at ConfigEventStream::start().
    std::unique_ptr<ConfigEventStream> streamConfigEvents(const QString &token) const;
    QCoro::Task<std::optional<SubscriptionInfo>> getSubscription(QString token);
    QCoro::Task<QList<PaymentRecord>> listPayments(QString token);
    QCoro::Task<QList<TunnelDevice>> listDevices(QString token);
    QCoro::Task<> deleteDevice(QString token, QString deviceId);
    QCoro::Task<QList<DeviceSession>> listSessions(QString token);
    QCoro::Task<> revokeSession(QString token, QString sessionId);
    QCoro::Task<UsageReport> getUsage(QString token, QString period);
    QCoro::Task<QList<UsageByNode>> getUsageByNode(QString token, QString period);
    QCoro::Task<ReferralsInfo> getReferrals(QString token);
    QCoro::Task<ReferralPreview> previewReferral(QString code);
    QCoro::Task<> redeemReferral(QString token, QString code);
    QCoro::Task<PromoRedemption> redeemPromo(QString token, QString code);
    QCoro::Task<> attachEmail(QString token, QString email, QString password);
    QCoro::Task<> detachEmail(QString token);
    QCoro::Task<QString> attachPassphrase(QString token);
    QCoro::Task<> detachPassphrase(QString token);
    QCoro::Task<nlohmann::ordered_json> getPolicy(QString token);
    QCoro::Task<> updatePolicy(QString token, QString overrideProfile, bool disabled,
                               nlohmann::ordered_json overlay);
    QCoro::Task<QList<LocationCountry>> getLocations();

    // Helpers shared with the other back-end services.
    // The body as text by its Content-Type's charset (UTF-8 for JSON without one, else Latin-1).
    static QString bodyText(const HttpResponse &response);
    // The body as a JSON value (FormatError when it is not text or JSON).
    static nlohmann::json decodeJson(const HttpResponse &response);
    // The same, which must be an object (TypeError otherwise).
    static nlohmann::json decodeObject(const HttpResponse &response);
    // The same, keeping the reply's key order (documents that are stored or passed on as they came).
    static nlohmann::ordered_json decodeOrderedObject(const HttpResponse &response);
    // 2xx passes; anything else is ApiException "HTTP <status>: <body>".
    static void ensureOk(const HttpResponse &response);
    // The trimmed text "code" of a JSON object body, else "referral_conflict".
    static QString errorCodeOf(const HttpResponse &response);

    static constexpr auto kDeviceLabel = "Windows";

private:
    QUrl url(const QString &path, const QString &query = {}) const;
    static HttpHeaders jsonHeaders();
    static HttpHeaders authHeaders(const QString &token);

    QString baseUrl_;
    std::shared_ptr<HttpClient> client_;
};
