/*
 * Fetches the records anew when a different, non-null data object is set, after listeners have
 * been told of the change.
 */
#include "screens/account/account_records_page.h"

AccountRecordsPage::AccountRecordsPage(QByteArrayList roles, QObject *parent)
    : QObject(parent), rows_(std::move(roles), "id", this)
{}

void AccountRecordsPage::setAccountData(AccountData *accountData)
{
    if (accountData_ == accountData) return;
    accountData_ = accountData;
    emit changed();
    if (accountData_) reload();
}

void AccountRecordsPage::reload()
{
    refresh(); // runs on by itself; it never fails
}
