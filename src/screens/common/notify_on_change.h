#pragma once

#include <QObject>

#include <memory>

// Passes `source`'s signal on as `model`'s `notify` (one group's signal) only when `shown()` (what
// that group's properties show) differs from what it was at the last notification: the tunnel
// notifies every second with new statistics, and a view-model that shows none of them should not
// re-evaluate its bindings each time.
template <typename Source, typename Model, typename Shown>
QMetaObject::Connection notifyOnChange(Source *source, void (Source::*signal)(), Model *model,
                                       void (Model::*notify)(), Shown shown)
{
    auto last = std::make_shared<decltype(shown())>(shown());
    return QObject::connect(source, signal, model, [model, notify, shown, last] {
        auto next = shown();
        if (next == *last) return;
        *last = std::move(next);
        emit(model->*notify)();
    });
}

// The same for a model whose properties all notify changed().
template <typename Source, typename Model, typename Shown>
QMetaObject::Connection notifyOnChange(Source *source, void (Source::*signal)(), Model *model, Shown shown)
{
    return notifyOnChange(source, signal, model, &Model::changed, std::move(shown));
}
