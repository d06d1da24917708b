# SPDX-License-Identifier: Apache-2.0
"""The JSON Schema of the policy document against the program: what
`--admin export` writes validates, and for a table of documents the schema
and `--admin apply --dry-run` agree on which are policies.

    policy_schema_test.py QOR_OPTIONS POLICY_SCHEMA

Exit status 0 when every check holds, 1 when one fails, 77 (skipped) when
python3-jsonschema is not installed, except under CI, where that fails.
"""

import copy
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    jsonschema = None

GOOD = {
    'version': 1,
    'repositories': {
        'Part': {
            'PRT_Settings_Thread': {'value': 1, 'locked': True},
            'PRT_Settings_Vid_Panel': {'value': 0},
            'PRT_Settings_Surface_IWO': {'locked': True},
            'PRT_Settings_Thread_Standard': {'value': -2, 'locked': False},
        }
    }
}


def changed(edit):
    document = copy.deepcopy(GOOD)
    edit(document)
    return document


def part(document):
    return document['repositories']['Part']


# (what the case is, the document, whether it is a policy)
CASES = [
    ('values, locks and the not-set value', GOOD, True),
    ('no repositories', {'version': 1, 'repositories': {}}, True),
    ('a repository without keys', {'version': 1, 'repositories': {'Part': {}}}, True),
    ('a misspelt member of an entry',
     changed(lambda d: part(d)['PRT_Settings_Thread'].update(lockd=True)), False),
    ('a misspelt key',
     changed(lambda d: part(d).update(PRT_Settings_Thred={'value': 1})), False),
    ('a misspelt member of the document', changed(lambda d: d.update(repositorie={})), False),
    ('a value the page never writes',
     changed(lambda d: part(d)['PRT_Settings_Thread'].update(value=2)), False),
    ('a value as a string',
     changed(lambda d: part(d)['PRT_Settings_Thread'].update(value='1')), False),
    ('a value as a boolean',
     changed(lambda d: part(d)['PRT_Settings_Thread'].update(value=True)), False),
    ('a lock that is not a boolean',
     changed(lambda d: part(d)['PRT_Settings_Thread'].update(locked='yes')), False),
    ('an entry that says nothing',
     changed(lambda d: part(d).update(PRT_Settings_Thread={})), False),
    ('an entry that only says open',
     changed(lambda d: part(d).update(PRT_Settings_Thread={'locked': False})), False),
    ('an entry that is no object',
     changed(lambda d: part(d).update(PRT_Settings_Thread=1)), False),
    ('a newer version', changed(lambda d: d.update(version=2)), False),
    ('no version', changed(lambda d: d.pop('version')), False),
    ('no repositories member', changed(lambda d: d.pop('repositories')), False),
    ('a repository without a settings schema',
     changed(lambda d: d['repositories'].update(Sketch={})), False),
    ('repositories as a list', changed(lambda d: d.update(repositories=[])), False),
    ('a list for a document', [GOOD], False),
]


class Failure(Exception):
    pass


def under_ci():
    return os.environ.get('CI', '').lower() not in ('', '0', 'false', 'no')


def run(program, schema_file):
    if jsonschema is None:
        say = 'python3-jsonschema is not installed (tools/install-deps)'
        if under_ci():
            print('error: ' + say, file=sys.stderr)
            return 1
        print('skipped: ' + say)
        return 77
    with open(schema_file) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = []

    with tempfile.TemporaryDirectory(prefix='qor-policy-schema-') as root:
        env = {k: v for k, v in os.environ.items()
               if k not in ('QOR_USER_SETTINGS', 'QOR_ADMIN_SETTINGS')}
        env['HOME'] = root
        base = [program, '--settings', os.path.join(root, 'user.sqlite'),
                '--admin-settings', os.path.join(root, 'admin.sqlite'), '--admin']

        def qor(*arguments, stdin=None):
            return subprocess.run(base + list(arguments), input=stdin, capture_output=True,
                                  text=True, env=env, timeout=60)

        # What export writes of a store holding every kind of entry.
        for assignment in (['PRT_Settings_Thread=1', '--lock'], ['PRT_Settings_Vid_Panel=0'],
                           ['PRT_Settings_Surface_IWO', '--lock'],
                           ['PRT_Settings_Thread_Standard=-2']):
            r = qor('set', *assignment)
            if r.returncode != 0:
                raise Failure('set %s: %s' % (' '.join(assignment), r.stderr))
        r = qor('export')
        if r.returncode != 0:
            raise Failure('export: ' + r.stderr)
        exported = json.loads(r.stdout)
        errors = [e.message for e in validator.iter_errors(exported)]
        if errors or len(part(exported)) != 4:
            failures.append('the export %s: %s' % (r.stdout, errors))

        for what, document, policy in CASES:
            valid = validator.is_valid(document)
            applied = qor('apply', '-', '--dry-run', stdin=json.dumps(document))
            if valid != policy:
                failures.append('%s: the schema says %s' % (what, 'valid' if valid else 'invalid'))
            if (applied.returncode == 0) != policy:
                failures.append('%s: apply --dry-run exited %d: %s' %
                                (what, applied.returncode, applied.stderr.strip()))

    for failure in failures:
        print('FAILED: ' + failure, file=sys.stderr)
    if failures:
        return 1
    print('policy schema: the export and %d documents checked' % len(CASES))
    return 0


def main():
    if len(sys.argv) != 3:
        print('usage: policy_schema_test.py QOR_OPTIONS POLICY_SCHEMA', file=sys.stderr)
        return 2
    try:
        return run(os.path.abspath(sys.argv[1]), sys.argv[2])
    except (Failure, subprocess.TimeoutExpired) as e:
        print('FAILED: %s' % e, file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
