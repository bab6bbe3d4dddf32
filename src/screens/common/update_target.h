#pragma once

#include "platform/url_opener.h"
#include "services/backend/update_info.h"

#include <QString>

// The address a tap on a newer build opens: the record's own, or, when it has none or one the opener
// refuses, the download page of the web site in the interface language, so the tap leads somewhere.
inline QString updateTarget(const UpdateInfo &latest, const QString &webOrigin, const QString &languageCode)
{
    if (!latest.url.isEmpty() && UrlOpener::mayOpen(latest.url)) return latest.url;
    return webOrigin + u'/' + languageCode + QStringLiteral("/download");
}
