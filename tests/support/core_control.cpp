#include "core_control.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

#include <stdexcept>
#include <string>

QString CoreControl::defaultLibraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libnaveth.so");
}

CoreControl::CoreControl(const QString &libraryPath)
{
    // Never closed: the client under test holds the same library.
    void *handle = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot open the stand-in core: ") + dlerror());
    control_ = reinterpret_cast<TextFn>(dlsym(handle, "NavethStandinControl"));
    inspect_ = reinterpret_cast<InspectFn>(dlsym(handle, "NavethStandinInspect"));
    free_ = reinterpret_cast<FreeFn>(dlsym(handle, "NavethFreeString"));
    if (!control_ || !inspect_ || !free_)
        throw std::runtime_error("not the stand-in core: test exports missing");
}

void CoreControl::control(const nlohmann::json &document)
{
    char *reply = control_(document.dump().c_str());
    // An empty reply means accepted; any other text becomes the exception's message, and a null
    // reply counts as a failure too.
    const std::string text = reply ? reply : "null reply";
    free_(reply);
    if (!text.empty()) throw std::runtime_error(text);
}

nlohmann::json CoreControl::inspect()
{
    char *reply = inspect_();
    const std::string text = reply ? reply : "{}";
    free_(reply);
    return nlohmann::json::parse(text);
}
