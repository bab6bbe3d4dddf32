#pragma once

// What assistive technology reads of a text field in password mode: one mask character per typed
// character, through every interface (the field's value and text, and the text-change events), never
// the typed text. Quick's own field interface hands out the clear text; this installs the client's
// interface for every accessible text field and a filter on the events. Call it before the first
// window loads; more calls do nothing.
void installHiddenTextAccessibility();
