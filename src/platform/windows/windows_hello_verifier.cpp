#include "windows_hello_verifier.h"

#include "platform/worker_pool.h"

#include <QGuiApplication>
#include <QWindow>

#include <UserConsentVerifierInterop.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>

using winrt::Windows::Security::Credentials::UI::UserConsentVerificationResult;
using winrt::Windows::Security::Credentials::UI::UserConsentVerifier;
using winrt::Windows::Security::Credentials::UI::UserConsentVerifierAvailability;

namespace {

// The WinRT calls block, so they run on a worker (never on the UI thread's single-threaded apartment).
QCoro::Task<UserConsentVerifierAvailability> availability()
{
    co_return co_await runOnWorker([] {
        winrt::init_apartment(winrt::apartment_type::multi_threaded);
        return UserConsentVerifier::CheckAvailabilityAsync().get();
    });
}

} // namespace

QCoro::Task<bool> WindowsHelloVerifier::isDeviceSupported()
{
    const auto a = co_await availability();
    co_return a != UserConsentVerifierAvailability::DeviceNotPresent &&a !=
        UserConsentVerifierAvailability::DisabledByPolicy;
}

QCoro::Task<bool> WindowsHelloVerifier::canCheckBiometrics()
{
    const auto a = co_await availability();
    co_return a == UserConsentVerifierAvailability::Available ||
        a == UserConsentVerifierAvailability::NotConfiguredForUser;
}

QCoro::Task<QStringList> WindowsHelloVerifier::enrolledBiometrics()
{
    const auto a = co_await availability();
    co_return a == UserConsentVerifierAvailability::Available ? QStringList{QStringLiteral("windows_hello")}
                                                              : QStringList{};
}

QCoro::Task<bool> WindowsHelloVerifier::authenticate(QString reason)
{
    // Parent the prompt to our window so that it comes to the front and survives a trip to the background.
    QWindow *window = QGuiApplication::focusWindow();
    if (!window && !QGuiApplication::topLevelWindows().isEmpty())
        window = QGuiApplication::topLevelWindows().first();
    const HWND hwnd = window ? reinterpret_cast<HWND>(window->winId()) : nullptr;
    const std::wstring message = reason.toStdWString();
    // Made before it is awaited: GCC 12 destroys a capturing lambda twice inside a co_await expression.
    auto prompt = runOnWorker([hwnd, message] {
        winrt::init_apartment(winrt::apartment_type::multi_threaded);
        auto interop = winrt::get_activation_factory<UserConsentVerifier, IUserConsentVerifierInterop>();
        winrt::Windows::Foundation::IAsyncOperation<UserConsentVerificationResult> op{nullptr};
        winrt::check_hresult(interop->RequestVerificationForWindowAsync(
            hwnd, reinterpret_cast<HSTRING>(winrt::get_abi(winrt::hstring(message))),
            winrt::guid_of<decltype(op)>(), winrt::put_abi(op)));
        return op.get() == UserConsentVerificationResult::Verified;
    });
    co_return co_await std::move(prompt);
}
