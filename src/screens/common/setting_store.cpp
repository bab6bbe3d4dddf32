/*
 * Awaits a setter's task and turns its standard exceptions into warnings, with a message to the
 * user for SettingNotStored if an overlay registry exists.
 */
#include "screens/common/setting_store.h"

#include "screens/common/screen_texts.h"
#include "services/tunnel/tunnel_provider.h"
#include "widgets/overlay_registry.h"

#include <QtGlobal>

// `tag` is held as a pointer across the await, so it must outlive the task.
QCoro::Task<> storeSettingDetached(QCoro::Task<> task, const char *tag)
{
    try {
        co_await task;
    } catch (const SettingNotStored &error) {
        qWarning("[%s] the setting could not be stored: %s", tag, error.what());
        if (OverlayRegistry *overlays = OverlayRegistry::current())
            overlays->showMessage(screenCatalogue().settingNotKeptForNextStart());
    } catch (const std::exception &error) {
        qWarning("[%s] the setting could not be stored: %s", tag, error.what());
    }
}
