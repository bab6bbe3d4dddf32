// Control endpoints of the executable, for poking a running back end by hand (curl).
#include "dev_backend.h"

using nlohmann::ordered_json;

// The routes here register without a session requirement, so a handler that needs an account looks
// it up from the request body.
void addControlRoutes(DevBackend &b)
{
    b.addRoute("POST", "/_dev/fault", false, [](DevCall &call) {
        // With exceptions turned off, a syntax error yields a discarded value, which fails
        // is_object() and gets the same 400 as a missing route.
        const auto body = nlohmann::json::parse(call.request.body.toStdString(), nullptr, false);
        if (!body.is_object() || !body.contains("route") || !body.at("route").is_string())
            return DevReply::error(400, QStringLiteral("expected {\"route\": \"METHOD /path\", ...}"));
        try {
            // The fault is built before setFault is entered, so a JSON exception from it leaves
            // the stored faults as they were. A fault already set for the same route is replaced.
            call.backend.setFault(QString::fromStdString(body.at("route").get<std::string>()),
                                  DevFault::fromJson(body));
        } catch (const nlohmann::json::exception &) {
            return DevReply::error(400, QStringLiteral("bad fault"));
        }
        return DevReply::empty(204);
    });

    b.addRoute("DELETE", "/_dev/faults", false, [](DevCall &call) {
        call.backend.clearFaults();
        return DevReply::empty(204);
    });

    // The recent requests without credentials: no bodies, no Authorization values.
    b.addRoute("GET", "/_dev/requests", false, [](DevCall &call) {
        ordered_json list = ordered_json::array();
        const auto &all = call.backend.requests();
        // At most the newest 200 are listed, oldest first: 250 records give indexes 50 to 249. The
        // size is signed, so 30 records give -170, which is raised to 0.
        for (qsizetype i = std::max<qsizetype>(0, all.size() - 200); i < all.size(); ++i) {
            const DevRecord &r = all.at(i);
            // An object holds one value per name, so of repeated headers with identical spelling
            // the last one shows.
            ordered_json headers = ordered_json::object();
            for (const auto &[name, value] : r.headers)
                headers[name.toStdString()] = name.compare("Authorization", Qt::CaseInsensitive) == 0
                                                  ? "<redacted>"
                                                  : value.toStdString();
            list.push_back({{"method", r.method.toStdString()},
                            {"path", r.path.toStdString()},
                            {"route", r.route.toStdString()},
                            {"headers", headers},
                            {"body_bytes", r.body.size()}});
        }
        return DevReply::json(200, {{"requests", list}});
    });

    b.addRoute("POST", "/_dev/config-changed", false, [](DevCall &call) {
        // The id takes precedence over the e-mail address. An empty address matches no account, so
        // it ends in the 404.
        DevAccount *a = call.state.accountById(call.bodyText("account_id"));
        if (!a) a = call.state.accountByEmail(call.bodyText("email"));
        if (!a) return DevReply::error(404, QStringLiteral("account_not_found"));
        // Goes through the back end instead of DevState so that the account's open event streams
        // hear of the change.
        call.backend.touchConfig(*a);
        return DevReply::empty(204);
    });
}
