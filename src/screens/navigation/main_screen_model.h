#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include "services/tunnel/tunnel_provider.h"

// The main navigation's state: the current destination and what selecting and arriving at one does.
// In the narrow layout the page view animates to a selected page and reports every page that becomes
// current on the way; in the wide layout a selection arrives at once.
class MainScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QObject *support READ support WRITE setSupport NOTIFY supportChanged)
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY tunnelChanged)
public:
    static constexpr int destinationCount = 4;
    static constexpr int accountTab = 2;

    explicit MainScreenModel(QObject *parent = nullptr);

    int tab() const { return tab_; }
    QObject *support() const { return support_; }
    void setSupport(QObject *support);
    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);

    // `pageViewShown`: the narrow layout's page view exists and will report the pages it passes.
    Q_INVOKABLE void selectTab(int index, bool pageViewShown);
    // A report of the page view that another page has become current.
    Q_INVOKABLE void pageBecameCurrent(int page);

signals:
    void tabChanged();
    void supportChanged();
    void tunnelChanged();
    // The page view should animate to this page.
    void animateToPage(int page);
    void arrived(int index);

private:
    void arrive(int index);
    void handTunnelTexts();

    int tab_ = 0;
    QPointer<QObject> support_;
    QPointer<TunnelProvider> tunnel_;
};
