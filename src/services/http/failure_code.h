#pragma once

#include <QString>

#include <exception>

// How a reply of the wrong shape counts: a page that could not load reads it as the server failing,
// the sign-ins as something unexpected.
enum class WrongShape { ServerError, Unexpected };

// The code a screen maps to its message for a failed call that is not a refusal it handles itself:
// "network_error" (the server cannot be reached), "server_error" (an error status or a reply that
// cannot be read) or "unexpected_error" (anything else).
QString failureCode(std::exception_ptr failure, WrongShape wrongShape);

// A failure's own text form, for the debug output and the client log: never a screen's text.
QString failureText(std::exception_ptr failure);
