#pragma once
// Shared by the fuzz targets of back-end readers: a back-end error kind is the expected way to refuse
// input; anything else (a crash, another exception) escapes and is a finding.
#include "services/http/backend_error.h"

template <typename F> void expectBackendError(F &&read)
{
    try {
        read();
    } catch (const BackendError &) {
    }
}
