#!/usr/bin/env python3
"""The catalogue generator stops the build on broken data: each case breaks one thing in a copy of the
real data and expects the generator to fail naming it."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

L10N_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../../src/l10n')


def load(data, lang):
    with open(os.path.join(data, lang + '.json'), encoding='utf-8') as f:
        return json.load(f)


def save(data, lang, obj):
    with open(os.path.join(data, lang + '.json'), 'w', encoding='utf-8') as f:
        json.dump(obj, f, ensure_ascii=False, indent=2)


def edit(lang, change):
    def apply(data):
        obj = load(data, lang)
        change(obj)
        save(data, lang, obj)
    return apply


def run_generator(data, *extra):
    return subprocess.run([sys.executable, os.path.join(L10N_DIR, 'generate.py'), '--data', data, '--check-only', *extra],
                          capture_output=True, text=True)


class GeneratorRejectsBrokenData(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.data = os.path.join(self.tmp, 'data')
        shutil.copytree(os.path.join(L10N_DIR, 'data'), self.data)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_real_data_passes(self):
        result = run_generator(self.data)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_broken_data_fails(self):
        cases = [
            ('missing key in a language marked complete',
             edit('fa', lambda o: o.pop('tabServers')), [], 'fa.json: tabServers: missing key'),
            ('missing key by the build option',
             edit('kk', lambda o: (o.update({'@@complete': False}), o.pop('tabServers'))), ['--require-complete=kk'],
             'kk.json: tabServers: missing key'),
            ('method missing from English', edit('en', lambda o: o.pop('wizardStep')), [],
             'rules.json: wizardStep: arguments given for a member that en.json does not have'),
            ('extra key', edit('kk', lambda o: o.update({'tabServerz': 'x'})), [], 'kk.json: tabServerz: extra key'),
            ('placeholder renamed', edit('ru', lambda o: o.update({'accAccountLabel': 'Аккаунт {num}'})), [],
             'ru.json: accAccountLabel: placeholder mismatch'),
            ('placeholder dropped', edit('zh', lambda o: o.update({'wizardStep': '第 {step} 步'})), [],
             'zh.json: wizardStep: placeholder mismatch'),
            ('placeholder in a fixed text', edit('fa', lambda o: o.update({'tabServers': '{x}'})), [],
             'fa.json: tabServers: placeholder mismatch'),
            ('placeholder twice', edit('en', lambda o: o.update({'hoursAgo': '{hours}{hours}h ago'})), [],
             'en.json: hoursAgo: placeholder mismatch'),
            ('equal pair differs', edit('fa', lambda o: o.update({'tabRoutes': 'a', 'rtTitle': 'b'})), [],
             'fa.json: tabRoutes, rtTitle: broken rule: must be the same text'),
            ('equal pair half written', edit('kk', lambda o: (o.update({'@@complete': False}), o.pop('settingsTitle'))), [],
             'kk.json: tabSettings, settingsTitle: broken rule: these must be written together'),
            ('plural form missing',
             edit('ru', lambda o: o['deviceCountLabel'].pop('few')), [], 'ru.json: deviceCountLabel: plural forms missing: few'),
            ('arguments swapped', edit('kk', lambda o: o.update({'wizardStep': '{total} / {step} қадам'})), [],
             'kk.json: wizardStep: broken rule: arguments in the English order'),
            ('fixed text changed', edit('kk', lambda o: o.update({'speedTestIdle': 'x', 'speedTestDone': 'x',
                                                                   'wizardFinish': 'x'})), [],
             'kk.json: speedTestIdle: broken rule: must be'),
            ('isolate dropped', edit('fa', lambda o: o.update({'passphraseFileSaved': 'در {path} ذخیره شد'})), [],
             'fa.json: passphraseFileSaved: broken rule: every argument between'),
            ('isolate left open', edit('fa', lambda o: o.update({'amActionFailed': 'عملیات ناموفق بود (\u2068{error})'})),
             [], 'fa.json: amActionFailed: broken rule: every argument between'),
        ]
        for name, change, extra, message in cases:
            with self.subTest(name):
                shutil.rmtree(self.data)
                shutil.copytree(os.path.join(L10N_DIR, 'data'), self.data)
                if change:
                    change(self.data)
                result = run_generator(self.data, *extra)
                self.assertNotEqual(result.returncode, 0, name)
                self.assertIn(message, result.stderr)

    def test_duplicate_key_fails(self):
        path = os.path.join(self.data, 'zh.json')
        with open(path, encoding='utf-8') as f:
            text = f.read()
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text.replace('"appTitle": "Naveth",', '"appTitle": "Naveth", "appTitle": "Naveth",', 1))
        result = run_generator(self.data)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('zh.json: key "appTitle" appears twice', result.stderr)


if __name__ == '__main__':
    unittest.main()
