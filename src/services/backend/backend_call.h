#pragma once

#include "services/http/http_client.h"

#include <QString>

#include <chrono>
#include <memory>

// Helpers shared by the support, brand, announcement and update services.
namespace backendcall {

// Sends `request` and reads the whole reply; fails with TransportError when head and body have not
// both arrived within `limit`, and ends the transfer then.
QCoro::Task<HttpResponse> fetchWithin(std::shared_ptr<HttpClient> client, HttpRequest request,
                                      std::chrono::milliseconds limit);

// The same with the client's whole-request limit from Timings.
QCoro::Task<HttpResponse> fetch(std::shared_ptr<HttpClient> client, HttpRequest request);

// `id` as one percent-encoded path segment; InvalidRequestError for "", "." and "..", which would
// address another resource.
QString segment(const QString &id, const char *what);

HttpHeaders bearer(const QString &accessToken);

// 2xx passes; 401 is ApiException "unauthorized" (so the token wrapper refreshes and repeats once);
// any other status is ApiException "http_<status>".
void ensureSuccess(const HttpResponse &response);

bool isSuccess(int status);

} // namespace backendcall
