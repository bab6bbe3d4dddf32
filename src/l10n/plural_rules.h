#pragma once

#include "l10n/language.h"

namespace l10n {

// CLDR plural categories.
enum class PluralCategory : quint8 { Zero, One, Two, Few, Many, Other };

// The CLDR category of a whole count in the language. Negative counts take the category of their
// absolute value, as CLDR operands do.
PluralCategory pluralCategory(Language language, qint64 count);

} // namespace l10n
