#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

// One notice from the back end. Texts are kept as sent.
struct Announcement {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString style MEMBER style CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString body MEMBER body CONSTANT)
    Q_PROPERTY(QString ctaUrl MEMBER ctaUrl CONSTANT)
    Q_PROPERTY(QString ctaLabel MEMBER ctaLabel CONSTANT)
    Q_PROPERTY(bool dismissible MEMBER dismissible CONSTANT)

public:
    QString id;
    QString style = QStringLiteral("info");
    QString title;
    QString body;
    QString ctaUrl;
    QString ctaLabel;
    bool dismissible = true;

    // TypeError when "id" is not a text or another key holds a value of the wrong type.
    static Announcement fromJson(const nlohmann::json &object);
    // The list reply: "announcements" absent or null is an empty list.
    static QList<Announcement> listFromJson(const nlohmann::json &reply);

    friend bool operator==(const Announcement &, const Announcement &) = default;
};

Q_DECLARE_METATYPE(Announcement)
