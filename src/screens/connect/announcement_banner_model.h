#pragma once

#include "services/backend/announcement_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The first of the service's notices, in the interface language: its texts, its style and what can
// be done with it.
class AnnouncementBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AnnouncementProvider *announcements READ announcements WRITE setAnnouncements NOTIFY changed)
    // The resolved interface language's code; handed to the announcement object.
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // "success", "warning" or "info" (every other style).
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)
public:
    explicit AnnouncementBannerModel(QObject *parent = nullptr);

    AnnouncementProvider *announcements() const { return announcements_; }
    void setAnnouncements(AnnouncementProvider *announcements);
    QString language() const { return language_; }
    void setLanguage(const QString &code);

    bool shown() const { return top_.has_value(); }
    QString tone() const;
    // Whole: the banner's items bound what they lay out.
    QString title() const { return title_; }
    QString body() const { return body_; }
    // Only an address that may be opened gets a button: a dead one would look like a working control.
    bool hasAction() const;
    QString actionLabel() const { return hasAction() ? top_->ctaLabel : QString(); }
    bool dismissible() const { return top_ && top_->dismissible; }

    // Opens the call-to-action address; one that does not parse, or a failure to open, shows nothing.
    Q_INVOKABLE void openAction();
    Q_INVOKABLE void dismiss();

    static QString toneOf(const QString &style);

signals:
    void changed();

private:
    void rebuild();
    void handOverLanguage();

    QPointer<AnnouncementProvider> announcements_;
    QMetaObject::Connection watch_;
    QString language_;
    std::optional<Announcement> top_;
    QString title_;
    QString body_;
};
