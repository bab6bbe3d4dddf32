#!/usr/bin/env python3
"""Validates the message catalogue in data/ and writes its C++ code.

Inputs (see README.md): data/<lang>.json for en, fa, kk, ru and zh, and data/rules.json (argument
types and the rules that the languages must keep). en.json defines the members; every other language
holds the same keys. A language whose file says "@@complete": true, or that is named by
--require-complete, must hold every member; the members that an incomplete language lacks fall back to
the English text at build time.

Outputs: <header-dir>/app_localizations.h (the AppLocalizations class),
<header-dir>/app_localizations_qml.h (the QML-facing AppLocalizationsQml object) and
<source> (the tables and the methods). Every non-ASCII character is written as an escape, so the
compiler's source character set does not matter.

Any error in the data is reported with its file and member and the build stops.
"""

import argparse
import json
import os
import re
import sys

LANGUAGES = ['en', 'fa', 'kk', 'ru', 'zh']
ENUM = {'en': 'En', 'fa': 'Fa', 'kk': 'Kk', 'ru': 'Ru', 'zh': 'Zh'}

# CLDR plural categories of whole numbers, per language.
PLURAL_CATEGORIES = {
    'en': ['one', 'other'],
    'fa': ['one', 'other'],
    'kk': ['one', 'other'],
    'ru': ['one', 'few', 'many', 'other'],
    'zh': ['other'],
}

# Members whose name cannot be a C++ function or a QML property of a QObject. The accessor takes the
# new name in both classes:
#   delete     -> deleteLabel      (C++ and JavaScript keyword)
#   disconnect -> disconnectLabel  (hides QObject::disconnect)
RENAMES = {
    'delete': 'deleteLabel',
    'disconnect': 'disconnectLabel',
}

CPP_KEYWORDS = set('''
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend
goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private
protected public register reinterpret_cast requires return short signed sizeof static static_assert
static_cast struct switch template this thread_local throw true try typedef typeid typename union
unsigned using virtual void volatile wchar_t while xor xor_eq
signals slots emit foreach forever
'''.split())

# Names that the generated classes use themselves or that QObject and QML already have.
RESERVED = set('''
blockSignals children connect deleteLater destroyed disconnect dumpObjectInfo dumpObjectTree
dynamicPropertyNames event eventFilter findChild findChildren inherits installEventFilter isWidgetType
isWindowType killTimer metaObject moveToThread objectName objectNameChanged parent property
removeEventFilter sender senderSignalIndex setObjectName setParent setProperty signalsBlocked
startTimer thread tr
changed catalogueLanguage localeName layoutDirection setLocaleName setLanguage textDirection lookup catalogue text
'''.split())

ARGUMENT_TYPES = {
    'QString': ('const QString &', 'QString'),
    'int': ('int', 'int'),
    'qint64': ('qint64', 'qint64'),
    'QVariant': ('const QVariant &', 'QVariant'),
}

PLACEHOLDER = re.compile(r'\{([A-Za-z][A-Za-z0-9]*)\}')
# Bidi isolates (LRI, RLI, FSI ... PDI): an argument in a right-to-left sentence keeps its own order.
ISOLATE_OPENERS = '\u2066\u2067\u2068'
ISOLATE_CLOSER = '\u2069'


class DataError(Exception):
    pass


class Catalogue:
    def __init__(self, data_dir, required_complete):
        self.errors = []
        self.data_dir = data_dir
        self.rules = self._load('rules.json')
        self.texts = {}
        self.complete = {}
        for lang in LANGUAGES:
            raw = self._load(lang + '.json')
            self.texts[lang] = self._split_meta(lang, raw)
            if lang in required_complete:
                self.complete[lang] = True
        self.members = list(self.texts['en'])
        self.arguments = self.rules.get('arguments', {})

    # --- loading ---------------------------------------------------------------------------------

    def _load(self, name):
        path = os.path.join(self.data_dir, name)

        def no_duplicates(pairs):
            seen = {}
            for key, value in pairs:
                if key in seen:
                    raise DataError('%s: key "%s" appears twice' % (name, key))
                seen[key] = value
            return seen

        try:
            with open(path, encoding='utf-8') as f:
                return json.load(f, object_pairs_hook=no_duplicates)
        except (OSError, ValueError) as e:
            raise DataError('%s: %s' % (name, e))

    def _split_meta(self, lang, raw):
        file = lang + '.json'
        if raw.get('@@locale') != lang:
            self.error(file, '@@locale', 'must be "%s"' % lang)
        complete = raw.get('@@complete', False)
        if not isinstance(complete, bool):
            self.error(file, '@@complete', 'must be true or false')
            complete = False
        self.complete[lang] = complete
        texts = {}
        for key, value in raw.items():
            if key.startswith('@@'):
                if key not in ('@@locale', '@@complete'):
                    self.error(file, key, 'unknown setting')
                continue
            texts[key] = value
        return texts

    def error(self, file, member, message):
        self.errors.append('%s: %s: %s' % (file, member, message))

    # --- validation ------------------------------------------------------------------------------

    def validate(self):
        if not self.complete['en']:
            self.error('en.json', '@@complete', 'the English catalogue defines the members and is always complete')
        self._check_names()
        self._check_arguments()
        for lang in LANGUAGES:
            self._check_language(lang)
        for rule in self.rules.get('rules', []):
            self._check_rule(rule)

    def _check_names(self):
        for member in self.members:
            name = RENAMES.get(member, member)
            if not re.fullmatch(r'[a-z][A-Za-z0-9]*', member):
                self.error('en.json', member, 'member names are lower camel case')
            elif name in CPP_KEYWORDS or name in RESERVED:
                self.error('en.json', member, 'the name clashes with C++ or QObject; add it to RENAMES in generate.py')

    def _check_arguments(self):
        for member, args in self.arguments.items():
            if member not in self.texts['en']:
                self.error('rules.json', member, 'arguments given for a member that en.json does not have')
                continue
            for arg, kind in args.items():
                if kind not in ARGUMENT_TYPES:
                    self.error('rules.json', member, 'argument "%s" has unknown type "%s"' % (arg, kind))
            if isinstance(self.texts['en'][member], dict) and list(args.values()) != ['int']:
                self.error('rules.json', member, 'a plural message takes one int argument')

    def _forms(self, lang, member, value):
        """The texts of a member: one for a plain message, one per category for the plural one."""
        file = lang + '.json'
        if isinstance(value, str):
            if isinstance(self.texts['en'].get(member), dict):
                self.error(file, member, 'the plural message needs an object of plural forms')
                return None
            return {'': value}
        if isinstance(value, dict):
            if not isinstance(self.texts['en'].get(member), dict):
                self.error(file, member, 'only the plural message has plural forms')
                return None
            wanted = PLURAL_CATEGORIES[lang]
            missing = [c for c in wanted if c not in value]
            extra = [c for c in value if c not in wanted]
            if missing:
                self.error(file, member, 'plural forms missing: %s' % ', '.join(missing))
            if extra:
                self.error(file, member, 'plural forms that %s does not have: %s' % (lang, ', '.join(extra)))
            bad = [c for c, v in value.items() if not isinstance(v, str)]
            if bad:
                self.error(file, member, 'plural forms must be texts')
                return None
            return dict(value)
        self.error(file, member, 'must be a text')
        return None

    def _check_language(self, lang):
        file = lang + '.json'
        texts = self.texts[lang]
        for member in texts:
            if member not in self.texts['en']:
                self.error(file, member, 'extra key: en.json has no such member')
        if self.complete[lang]:
            for member in self.members:
                if member not in texts:
                    self.error(file, member, 'missing key (the catalogue is marked complete)')
        for member, value in texts.items():
            if member not in self.texts['en']:
                continue
            forms = self._forms(lang, member, value)
            if forms is None:
                continue
            expected = list(self.arguments.get(member, {}))
            for category, text in forms.items():
                where = member + ('[%s]' % category if category else '')
                if not text.strip():
                    self.error(file, where, 'text is empty')
                found = PLACEHOLDER.findall(text)
                stripped = PLACEHOLDER.sub('', text)
                if '{' in stripped or '}' in stripped:
                    self.error(file, where, 'a brace outside a placeholder {name}')
                if sorted(found) != sorted(expected):
                    self.error(file, where, 'placeholder mismatch: has {%s}, needs {%s}' % (
                        '}, {'.join(found), '}, {'.join(expected)))

    def text(self, lang, member):
        """The member's text in the language, plural forms as a dict, or None when absent."""
        return self.texts[lang].get(member)

    def _check_rule(self, rule):
        kind = rule.get('kind')
        langs = rule.get('languages', LANGUAGES)
        members = rule.get('members', [])
        for member in members:
            if member not in self.texts['en']:
                self.error('rules.json', member, 'rule "%s" names a member that en.json does not have' % kind)
                return
        for lang in langs:
            file = lang + '.json'
            values = [self.text(lang, m) for m in members]
            present = [m for m, v in zip(members, values) if v is not None]
            if kind in ('equal', 'different', 'distinct'):
                if not present:
                    continue
                if len(present) != len(members):
                    self.error(file, ', '.join(members),
                               'broken rule: these must be written together (%s missing)' % ', '.join(
                                   m for m in members if m not in present))
                    continue
                if kind == 'equal' and any(v != values[0] for v in values):
                    self.error(file, ', '.join(members), 'broken rule: must be the same text')
                elif kind == 'different' and values[0] == values[1]:
                    self.error(file, ', '.join(members), 'broken rule: must differ')
                elif kind == 'distinct' and len({json.dumps(v) for v in values}) != len(values):
                    self.error(file, ', '.join(members), 'broken rule: must all differ')
            elif kind == 'same-in-every-language':
                for member, value in zip(members, values):
                    if value is not None and value != self.text('en', member):
                        self.error(file, member, 'broken rule: the same text in every language')
            elif kind in ('same-as-language', 'differs-from-language'):
                other = rule['as']
                for member, value in zip(members, values):
                    theirs = self.text(other, member)
                    if value is None or theirs is None:
                        continue
                    if kind == 'same-as-language' and value != theirs:
                        self.error(file, member, 'broken rule: the same text as in %s.json' % other)
                    if kind == 'differs-from-language' and value == theirs:
                        self.error(file, member, 'broken rule: must differ from %s.json' % other)
            elif kind == 'fixed':
                for member, wanted in rule['texts'].items():
                    if self.text(lang, member) != wanted:
                        self.error(file, member, 'broken rule: must be %s' % json.dumps(wanted, ensure_ascii=False))
            elif kind in ('contains', 'starts-with', 'ends-with'):
                test = {'contains': lambda t, s: s in t, 'starts-with': str.startswith,
                        'ends-with': str.endswith}[kind]
                for member, value in zip(members, values):
                    if isinstance(value, str) and not test(value, rule['text']):
                        self.error(file, member, 'broken rule: must %s %s' % (
                            kind.replace('-', ' '), json.dumps(rule['text'], ensure_ascii=False)))
            elif kind == 'argument-order':
                for member, value in zip(members, values):
                    if isinstance(value, str) and PLACEHOLDER.findall(value) != list(self.arguments[member]):
                        self.error(file, member, 'broken rule: arguments in the English order')
            elif kind == 'isolated':
                for member, value in zip(members, values):
                    if isinstance(value, str) and not all(
                            m.start() > 0 and value[m.start() - 1] in ISOLATE_OPENERS and
                            value[m.end():m.end() + 1] == ISOLATE_CLOSER for m in PLACEHOLDER.finditer(value)):
                        self.error(file, member, 'broken rule: every argument between U+2066, U+2067 or U+2068 '
                                                 'and U+2069')
            elif kind == 'lines':
                pattern = rule['lines']
                for member, value in zip(members, values):
                    if not isinstance(value, str):
                        continue
                    lines = value.split('\n')
                    ok = len(lines) == len(pattern) and all(
                        (line.strip() != '' if want is None else (line == '' if want == '' else want in line))
                        for line, want in zip(lines, pattern))
                    if not ok:
                        self.error(file, member, 'broken rule: lines must follow %s' % json.dumps(pattern))
            else:
                self.error('rules.json', kind, 'unknown rule kind')
                return

    # --- resolved texts for the code -------------------------------------------------------------

    def resolved(self, lang, member):
        value = self.text(lang, member)
        return value if value is not None else self.text('en', member)


# --- C++ emission --------------------------------------------------------------------------------

def cpp_literal(text):
    out = ['u"']
    for ch in text:
        code = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == '\\':
            out.append('\\\\')
        elif ch == '\n':
            out.append('\\n')
        elif ch == '?':
            out.append('\\?')  # never part of a trigraph
        elif 0x20 <= code < 0x7f:
            out.append(ch)
        elif code < 0x10000:
            out.append('\\u%04X' % code)
        else:
            out.append('\\U%08X' % code)
    out.append('"')
    return ''.join(out)


def utf16_length(text):
    return len(text.encode('utf-16-le')) // 2


def ascii_comment(text):
    text = text.replace('\n', '\\n').replace('*/', '*\\/')
    return ''.join(c if 0x20 <= ord(c) < 0x7f else '\\u%04X' % ord(c) for c in text)


def pieces(template, args):
    """Splits a template into C++ pieces: literals and the argument variables a0, a1, ..."""
    index = {name: i for i, name in enumerate(args)}
    result = []
    pos = 0
    for m in PLACEHOLDER.finditer(template):
        if m.start() > pos:
            result.append(cpp_literal(template[pos:m.start()]))
        result.append('a%d' % index[m.group(1)])
        pos = m.end()
    if pos < len(template):
        result.append(cpp_literal(template[pos:]))
    return 'l10n::joinPieces({%s})' % ', '.join(result)


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='ascii', newline='\n') as f:
        f.write(content)
    os.replace(tmp, path)


BANNER = '// Generated by src/l10n/generate.py from src/l10n/data; do not edit.\n'


def emit(cat, header_dir, source):
    fixed = [m for m in cat.members if m not in cat.arguments]
    methods = [m for m in cat.members if m in cat.arguments]

    def name(member):
        return RENAMES.get(member, member)

    def signature(member):
        return ', '.join('%s%s' % (ARGUMENT_TYPES[t][0], a) if ARGUMENT_TYPES[t][0].endswith('&')
                         else '%s %s' % (ARGUMENT_TYPES[t][0], a) for a, t in cat.arguments[member].items())

    def call_args(member):
        return ', '.join(cat.arguments[member])

    # Header of the catalogue.
    h = [BANNER, '#pragma once\n\n#include "l10n/language.h"\n\n#include <QString>\n#include <QVariant>\n\n',
         '// The message catalogue of one interface language. Cheap to copy; every text comes from static\n'
         '// tables, so nothing is parsed or allocated for a fixed text.\n',
         'class AppLocalizations {\npublic:\n',
         '    explicit AppLocalizations(l10n::Language language) noexcept : m_language(language) {}\n\n',
         '    // The catalogue of the tag\'s language; throws l10n::UnsupportedLocaleError for any other.\n',
         '    static AppLocalizations lookup(QStringView localeTag)\n    {\n'
         '        return AppLocalizations(l10n::requireLanguage(localeTag));\n    }\n',
         '    static AppLocalizations lookup(const QString &localeTag) { return lookup(QStringView(localeTag)); }\n'
         '    static AppLocalizations lookup(const QLocale &locale)\n    {\n'
         '        return AppLocalizations(l10n::requireLanguage(locale));\n    }\n\n',
         '    l10n::Language catalogueLanguage() const noexcept { return m_language; }\n',
         '    QString localeName() const { return l10n::languageCode(m_language); }\n',
         '    Qt::LayoutDirection textDirection() const { return l10n::textDirection(m_language); }\n\n']
    for i, member in enumerate(fixed):
        h.append('    /** %s */\n' % ascii_comment(cat.text('en', member)))
        h.append('    QString %s() const { return text(%d); }\n' % (name(member), i))
    h.append('\n')
    for member in methods:
        en = cat.text('en', member)
        h.append('    /** %s */\n' % ascii_comment(json.dumps(en, ensure_ascii=False) if isinstance(en, dict) else en))
        h.append('    QString %s(%s) const;\n' % (name(member), signature(member)))
    h.append('\nprivate:\n    QString text(int index) const;\n\n    l10n::Language m_language;\n};\n')
    write(os.path.join(header_dir, 'app_localizations.h'), ''.join(h))

    # QML-facing object.
    q = [BANNER, '#pragma once\n\n#include "l10n/app_localizations.h"\n\n#include <QObject>\n\n',
         '// The catalogue for QML: one property per fixed text and one invokable per message with\n'
         '// arguments. Setting localeName swaps the language; every binding re-reads on changed().\n',
         'class AppLocalizationsQml : public QObject {\n    Q_OBJECT\n',
         '    Q_PROPERTY(QString localeName READ localeName WRITE setLocaleName NOTIFY changed)\n',
         '    Q_PROPERTY(Qt::LayoutDirection layoutDirection READ layoutDirection NOTIFY changed)\n']
    for member in fixed:
        q.append('    Q_PROPERTY(QString %s READ %s NOTIFY changed)\n' % (name(member), name(member)))
    q.append('\npublic:\n'
             '    explicit AppLocalizationsQml(QObject *parent = nullptr) : QObject(parent) {}\n\n'
             '    const AppLocalizations &catalogue() const noexcept { return m_catalogue; }\n'
             '    QString localeName() const { return m_catalogue.localeName(); }\n'
             '    Qt::LayoutDirection layoutDirection() const { return m_catalogue.textDirection(); }\n\n'
             '    // An unsupported tag is a programming error of the caller: it is ignored.\n'
             '    void setLocaleName(const QString &localeTag)\n    {\n'
             '        if (auto language = l10n::languageOfTag(localeTag))\n            setLanguage(*language);\n'
             '        else\n            qWarning("AppLocalizationsQml: unsupported locale %s", qPrintable(localeTag));\n'
             '    }\n'
             '    void setLanguage(l10n::Language language)\n    {\n'
             '        if (language == m_catalogue.catalogueLanguage())\n            return;\n'
             '        m_catalogue = AppLocalizations(language);\n        emit changed();\n    }\n\n')
    for member in fixed:
        q.append('    QString %s() const { return m_catalogue.%s(); }\n' % (name(member), name(member)))
    q.append('\n')
    for member in methods:
        q.append('    Q_INVOKABLE QString %s(%s) const { return m_catalogue.%s(%s); }\n' % (
            name(member), signature(member), name(member), call_args(member)))
    q.append('\nsignals:\n    void changed();\n\nprivate:\n    AppLocalizations m_catalogue{l10n::Language::En};\n};\n')
    write(os.path.join(header_dir, 'app_localizations_qml.h'), ''.join(q))

    # Tables and methods. Equal texts are stored once.
    pool = []
    pool_index = {}

    def intern(text):
        if text not in pool_index:
            pool_index[text] = len(pool)
            pool.append(text)
        return pool_index[text]

    table = {lang: [intern(cat.resolved(lang, m)) for m in fixed] for lang in LANGUAGES}
    s = [BANNER, '#include "l10n/app_localizations.h"\n#include "l10n/message_text.h"\n'
         '#include "l10n/plural_rules.h"\n\n#include <cstdint>\n\n',
         'namespace {\n\nstruct FixedText {\n    const char16_t *data;\n    qsizetype size;\n};\n\n',
         'constexpr FixedText pool[] = {\n']
    for text in pool:
        s.append('    {%s, %d},\n' % (cpp_literal(text), utf16_length(text)))
    s.append('};\n\n')
    index_type = 'std::uint16_t' if len(pool) < 65536 else 'std::uint32_t'
    s.append('constexpr %s fixedTexts[l10n::languageCount][%d] = {\n' % (index_type, len(fixed)))
    for lang in LANGUAGES:
        s.append('    {%s},\n' % ', '.join(str(i) for i in table[lang]))
    s.append('};\n\n} // namespace\n\n')
    s.append('QString AppLocalizations::text(int index) const\n{\n'
             '    const FixedText &entry = pool[fixedTexts[int(m_language)][index]];\n'
             '    return QString::fromRawData(reinterpret_cast<const QChar *>(entry.data), entry.size);\n}\n')

    for member in methods:
        args = list(cat.arguments[member])
        s.append('\nQString AppLocalizations::%s(%s) const\n{\n' % (name(member), signature(member)))
        for i, arg in enumerate(args):
            s.append('    const auto a%d = l10n::argumentText(%s);\n' % (i, arg))
        plural = isinstance(cat.text('en', member), dict)
        # Languages with the same template share one branch.
        groups = {}
        for lang in LANGUAGES:
            key = json.dumps(cat.resolved(lang, member), sort_keys=True, ensure_ascii=False)
            groups.setdefault(key, []).append(lang)
        s.append('    switch (m_language) {\n')
        for langs in groups.values():
            for lang in langs:
                s.append('    case l10n::Language::%s:\n' % ENUM[lang])
            value = cat.resolved(langs[0], member)
            if plural:
                others = [c for c in PLURAL_CATEGORIES[langs[0]] if c != 'other' and value[c] != value['other']]
                if others:
                    s.append('    {\n        const auto category = l10n::pluralCategory(m_language, %s);\n' % args[0])
                for category in others:
                    s.append('        if (category == l10n::PluralCategory::%s)\n            return %s;\n' % (
                        category.capitalize(), pieces(value[category], args)))
                s.append('        return %s;\n' % pieces(value['other'], args))
                if others:
                    s.append('    }\n')
            else:
                s.append('        return %s;\n' % pieces(value, args))
        s.append('    }\n    return {};\n}\n')
    write(source, ''.join(s))
    return fixed, methods


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--data', required=True, help='folder of the language files and rules.json')
    parser.add_argument('--header-dir', help='folder for the generated headers')
    parser.add_argument('--source', help='path of the generated source')
    parser.add_argument('--require-complete', default='',
                        help='languages, separated by ";" or ",", that must hold every member')
    parser.add_argument('--check-only', action='store_true', help='validate without writing code')
    options = parser.parse_args()

    required = {l for l in re.split(r'[;,\s]+', options.require_complete) if l}
    unknown = required - set(LANGUAGES)
    try:
        if unknown:
            raise DataError('--require-complete: unknown languages %s' % ', '.join(sorted(unknown)))
        cat = Catalogue(options.data, required)
        cat.validate()
    except DataError as e:
        print('l10n: error: %s' % e, file=sys.stderr)
        return 1
    if cat.errors:
        for e in cat.errors:
            print('l10n: error: %s' % e, file=sys.stderr)
        print('l10n: the message catalogue has %d error(s)' % len(cat.errors), file=sys.stderr)
        return 1
    if options.check_only:
        return 0
    if not options.header_dir or not options.source:
        parser.error('--header-dir and --source are needed unless --check-only')
    emit(cat, options.header_dir, options.source)
    for lang in LANGUAGES:
        if not cat.complete[lang]:
            have = sum(1 for m in cat.members if m in cat.texts[lang])
            print('l10n: %s holds %d of %d members; the others use the English text until it is complete' % (
                lang, have, len(cat.members)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
