#include "l10n/plural_rules.h"

namespace l10n {

PluralCategory pluralCategory(Language language, qint64 count)
{
    // Only whole numbers reach here, so the CLDR operands v and f are 0 and i equals n.
    const quint64 i = count < 0 ? 0 - quint64(count) : quint64(count);
    switch (language) {
    case Language::En:
    case Language::Kk:
        return i == 1 ? PluralCategory::One : PluralCategory::Other;
    case Language::Fa:
        // one: i = 0 or n = 1
        return i <= 1 ? PluralCategory::One : PluralCategory::Other;
    case Language::Ru: {
        const quint64 mod10 = i % 10;
        const quint64 mod100 = i % 100;
        if (mod10 == 1 && mod100 != 11) return PluralCategory::One;
        if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return PluralCategory::Few;
        return PluralCategory::Many;
    }
    case Language::Zh:
        return PluralCategory::Other;
    }
    return PluralCategory::Other;
}

} // namespace l10n
