/*
 * Builds the location tree from JSON from the top down: a country reads its cities and a city its
 * servers, keeping the document's order. Nothing here catches, so an exception from one server
 * gives up the whole country.
 */
#include "location_records.h"

#include "services/http/json_reader.h"

using namespace jsonread;

LocationServer LocationServer::fromJson(const nlohmann::json &item)
{
    const json &o = itemObject(item, "servers");
    // These two members are read but their values are dropped, as the record has no field for
    // them.
    optBoolean(o, "dedicated");
    optNumber(o, "traffic_log_retention_days");
    LocationServer s;
    s.id = text(o, "id");
    s.host = text(o, "host");
    s.hostname = text(o, "hostname");
    s.score = whole(o, "score");
    s.jurisdiction = text(o, "jurisdiction");
    s.trafficLogEnabled = boolean(o, "traffic_log_enabled");
    return s;
}

LocationCity LocationCity::fromJson(const nlohmann::json &item)
{
    const json &o = itemObject(item, "cities");
    optNumber(o, "node_count");
    // A city's own best score is not kept, unlike the country's.
    optNumber(o, "best_score");
    optText(o, "traffic_log_status");
    optNumber(o, "traffic_log_max_retention_days");
    LocationCity c;
    c.name = text(o, "name");
    for (const json &server : array(o, "servers"))
        c.servers.append(LocationServer::fromJson(server));
    return c;
}

LocationCountry LocationCountry::fromJson(const nlohmann::json &item)
{
    const json &o = itemObject(item, "countries");
    optText(o, "region");
    optNumber(o, "node_count");
    optText(o, "traffic_log_status");
    optNumber(o, "traffic_log_max_retention_days");
    LocationCountry c;
    c.code = text(o, "code");
    // Taken as the document gives it, not worked out from the scores of the servers below.
    c.bestScore = whole(o, "best_score");
    for (const json &city : array(o, "cities"))
        c.cities.append(LocationCity::fromJson(city));
    return c;
}
