# SPDX-License-Identifier: Apache-2.0
"""A fleet of workstations driven by ansible-playbook and the qor.settings
collection: many hosts of one inventory (local connections, each with an
administrator store of its own), run as an administrator's playbook runs,
checked by Ansible's own account of each host (the play recap) and by what
each store holds afterwards. The policy folder's examples of docs/fleet.md
(two fragments, what applying them prints, the playbook that drops one and
applies the folder) run as written there, with each host's folder in place
of /etc/qor.

    fleet_test.py QOR_OPTIONS COLLECTIONS_PATH FLEET_MD

Exit status 0 when every check holds, 1 when one fails, 77 (skipped) when
ansible-playbook is not installed, except under CI, where that fails.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTS = 16
FORKS = 8
TIMEOUT = 240

RECAP = re.compile(r'^(\S+)\s+:\s+ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)')
FATAL = re.compile(r'^fatal: \[([^\]]+)\]: FAILED! => (\{.*\})\s*$')


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def under_ci():
    return os.environ.get('CI', '').lower() not in ('', '0', 'false', 'no')


class Fleet:
    def __init__(self, program, collections, root):
        self.program = program
        self.root = root
        self.results = os.path.join(root, 'results')
        self.hosts = ['ws%02d' % n for n in range(1, HOSTS + 1)]
        self.env = dict(os.environ)
        for name in ('QOR_USER_SETTINGS', 'QOR_ADMIN_SETTINGS', 'ANSIBLE_CONFIG'):
            self.env.pop(name, None)
        self.env.update({
            'ANSIBLE_COLLECTIONS_PATH': collections,
            'ANSIBLE_COLLECTIONS_SCAN_SYS_PATH': 'False',
            'ANSIBLE_HOME': os.path.join(root, 'ansible-home'),
            'ANSIBLE_LOCAL_TEMP': os.path.join(root, 'ansible-tmp'),
            'ANSIBLE_REMOTE_TEMP': os.path.join(root, 'ansible-tmp'),
            'ANSIBLE_NOCOLOR': '1',
            'ANSIBLE_RETRY_FILES_ENABLED': 'False',
            'ANSIBLE_FORKS': str(FORKS),
            'ANSIBLE_STDOUT_CALLBACK': 'default',
            'ANSIBLE_LOAD_CALLBACK_PLUGINS': 'False',
            'HOME': os.path.join(root, 'home'),
            'LC_ALL': 'C.UTF-8',
        })
        os.makedirs(self.env['HOME'])
        # The design department: every other workstation.
        self.design = self.hosts[::2]
        lines = ['[workstations]']
        for host in self.hosts:
            os.makedirs(os.path.join(root, host))
            lines.append('%s qor_store=%s qor_root=%s' %
                         (host, self.store(host), os.path.join(root, host)))
        lines += ['', '[design_workstations]'] + self.design
        lines += [
            '',
            '[all:vars]',
            'ansible_connection=local',
            # The python ansible-playbook itself runs on: Debian's, where
            # ansible's modules are.
            'ansible_python_interpreter={{ ansible_playbook_python }}',
            'qor_options_program=%s' % program,
            'results_dir=%s' % self.results,
        ]
        self.inventory = os.path.join(root, 'inventory.ini')
        with open(self.inventory, 'w') as f:
            f.write('\n'.join(lines) + '\n')

    def store(self, host):
        return os.path.join(self.root, host, 'admin.sqlite')

    def qor(self, host, *arguments, admin=True, stdin=None):
        command = [self.program]
        if admin:
            command.append('--admin')
        command += ['--settings', os.path.join(self.root, host, 'user.sqlite'),
                    '--admin-settings', self.store(host)] + list(arguments)
        return subprocess.run(command, input=stdin, capture_output=True, text=True,
                              env=self.env, timeout=TIMEOUT)

    def export(self, host):
        r = self.qor(host, 'export')
        check(r.returncode == 0, '%s: export failed: %s' % (host, r.stderr))
        return json.loads(r.stdout)

    def snapshot(self):
        """Each store's bytes and modification time (None: no file)."""
        shot = {}
        for host in self.hosts:
            try:
                st = os.stat(self.store(host))
                with open(self.store(host), 'rb') as f:
                    shot[host] = (f.read(), st.st_mtime_ns)
            except FileNotFoundError:
                shot[host] = None
        return shot

    def play(self, *extra, want_failure=False, playbook=os.path.join(HERE, 'apply.yml'),
             hosts=None):
        """Runs a playbook (apply.yml); returns each host's recap and result."""
        hosts = hosts or self.hosts
        shutil.rmtree(self.results, ignore_errors=True)
        os.makedirs(self.results)
        command = ['ansible-playbook', '-i', self.inventory, playbook] + list(extra)
        r = subprocess.run(command, capture_output=True, text=True, env=self.env,
                           cwd=self.root, timeout=TIMEOUT)
        said = '%s\n%s\n%s' % (' '.join(command), r.stdout, r.stderr)
        check((r.returncode != 0) == want_failure,
              'ansible-playbook exited %d:\n%s' % (r.returncode, said))
        recap = {}
        fatal = {}
        for line in r.stdout.splitlines():
            m = RECAP.match(line)
            if m:
                recap[m.group(1)] = {'ok': int(m.group(2)), 'changed': int(m.group(3)),
                                     'unreachable': int(m.group(4)), 'failed': int(m.group(5))}
            m = FATAL.match(line)
            if m:
                fatal[m.group(1)] = json.loads(m.group(2))
        check(sorted(recap) == hosts, 'the recap does not name every host:\n' + said)
        results = {}
        if playbook != os.path.join(HERE, 'apply.yml'):
            return recap, results, said
        for host in hosts:
            path = os.path.join(self.results, host + '.json')
            if os.path.exists(path):
                with open(path) as f:
                    results[host] = json.load(f)
            else:
                results[host] = fatal.get(host)
            check(results[host] is not None, '%s: no result:\n%s' % (host, said))
        return recap, results, said


def policy_path(name):
    return os.path.join(HERE, name)


def read_policy(name):
    with open(policy_path(name)) as f:
        return json.load(f)


def held(document):
    """A policy as export writes it: every entry with its lock."""
    out = {}
    for repository, keys in document['repositories'].items():
        out[repository] = {k: dict(e, locked=e.get('locked', False)) for k, e in keys.items()}
    return out


def fleet_examples(fleet_md):
    """The policy folder's examples of docs/fleet.md: the site's fragment,
    the department's, what applying them prints, the department's playbook."""
    with open(fleet_md) as f:
        text = f.read()
    section = text[text.index('## A policy folder'):]
    section = section[:section.index('\n## ')]
    blocks = re.findall(r'^```(\w+)\n(.*?)^```$', section, re.M | re.S)
    check([kind for kind, _ in blocks] == ['json', 'json', 'console', 'yaml'],
          'docs/fleet.md: the policy folder section has blocks %s' % [k for k, _ in blocks])
    return [block for _, block in blocks]


def run_fleet_examples(fleet, fleet_md):
    import yaml  # ansible-core's own dependency

    site, design, console, playbook = fleet_examples(fleet_md)

    # What applying both fragments prints, on a fresh store.
    example = os.path.join(fleet.root, 'example')
    os.makedirs(os.path.join(example, 'policy.d'))
    for name, text in (('10-site.json', site), ('20-design.json', design)):
        with open(os.path.join(example, 'policy.d', name), 'w') as f:
            f.write(text)
    lines = console.splitlines()
    check(lines[0] == '$ sudo qor-options --admin apply /etc/qor/policy.d',
          'docs/fleet.md runs %r' % lines[0])
    r = subprocess.run([fleet.program, '--admin', '--settings', os.path.join(example, 'user.sqlite'),
                        '--admin-settings', os.path.join(example, 'admin.sqlite'), 'apply',
                        os.path.join(example, 'policy.d')],
                       capture_output=True, text=True, env=fleet.env, timeout=TIMEOUT)
    printed = r.stdout.replace(example, '/etc/qor').splitlines()
    check(r.returncode == 0 and printed == lines[1:],
          'docs/fleet.md shows %s; the program printed %s %s' % (lines[1:], printed, r.stderr))

    # The site's fragment is on every workstation already; the department's
    # playbook, as written but for the folder and the store of each host,
    # drops its own on the department's workstations and applies the folder.
    for host in fleet.hosts:
        folder = os.path.join(fleet.root, host, 'policy.d')
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        with open(os.path.join(folder, '10-site.json'), 'w') as f:
            f.write(site)
        os.chmod(os.path.join(folder, '10-site.json'), 0o644)
    def each_host(node):
        if isinstance(node, str):
            return node.replace('/etc/qor', '{{ qor_root }}')
        if isinstance(node, list):
            return [each_host(item) for item in node]
        if isinstance(node, dict):
            return {key: each_host(value) for key, value in node.items()}
        return node

    plays = each_host(yaml.safe_load(playbook))
    for play in plays:
        play['module_defaults'] = {'qor.settings.policy': {
            'store': '{{ qor_store }}', 'qor_options': '{{ qor_options_program }}'}}
        if os.geteuid() != 0:
            # Only root can give files to root.
            for task in play['tasks']:
                for arguments in task.values():
                    if isinstance(arguments, dict):
                        arguments.pop('owner', None)
                        arguments.pop('group', None)
    here = os.path.join(fleet.root, 'department')
    os.makedirs(os.path.join(here, 'policy.d'))
    with open(os.path.join(here, 'policy.d', '20-design.json'), 'w') as f:
        f.write(design)
    path = os.path.join(here, 'design.yml')
    with open(path, 'w') as f:
        yaml.safe_dump(plays, f, sort_keys=False)

    others = [host for host in fleet.hosts if host not in fleet.design]
    before = fleet.snapshot()
    merged = {'PRT_Settings_Thread': {'value': 1, 'locked': True},
              'PRT_Settings_Vid_Panel': {'value': 0, 'locked': True},
              'PRT_Settings_Surface_IWO': {'value': 1, 'locked': True}}
    # Not root, the play runs as the user it is (become needs sudo).
    recap, _, said = fleet.play('-e', 'ansible_become=false', playbook=path, hosts=fleet.design)
    for host in fleet.design:
        check(recap[host]['changed'] == 2 and recap[host]['failed'] == 0,
              '%s: the department playbook: %s\n%s' % (host, recap[host], said))
        check(fleet.export(host)['repositories'] == {'Part': merged},
              '%s: holds %s' % (host, fleet.export(host)))
    after = fleet.snapshot()
    check(all(after[host] == before[host] for host in others),
          'the department playbook changed a store outside the department')
    recap, _, said = fleet.play('-e', 'ansible_become=false', playbook=path, hosts=fleet.design)
    for host in fleet.design:
        check(recap[host]['changed'] == 0 and recap[host]['failed'] == 0,
              '%s: the department playbook again: %s\n%s' % (host, recap[host], said))
    check(fleet.snapshot() == after, 'the department playbook rewrote a store')


def run(program, collections, fleet_md):
    if shutil.which('ansible-playbook') is None:
        say = 'ansible-playbook is not installed (Debian: ansible-core; tools/install-deps)'
        if under_ci():
            print('error: ' + say, file=sys.stderr)
            return 1
        print('skipped: ' + say)
        return 77

    with tempfile.TemporaryDirectory(prefix='qor-fleet-') as root:
        fleet = Fleet(program, collections, root)
        # Every third workstation already holds a lock of an older policy,
        # which the new one no longer names.
        seeded = fleet.hosts[::3]
        for host in seeded:
            r = fleet.qor(host, 'set', 'PRT_Settings_Technological_Result_Parms=1', '--lock')
            check(r.returncode == 0, '%s: seeding failed: %s' % (host, r.stderr))

        # Check mode with --diff: every host would change, none does.
        before = fleet.snapshot()
        recap, results, said = fleet.play('-e', 'policy=' + policy_path('policy.json'),
                                          '--check', '--diff')
        for host in fleet.hosts:
            check(recap[host]['changed'] == 1 and recap[host]['failed'] == 0,
                  '%s: check mode: %s\n%s' % (host, recap[host], said))
            result = results[host]
            keys = sorted(c['key'] for c in result['changes'])
            expected = ['PRT_Settings_Surface_IWO', 'PRT_Settings_Thread',
                        'PRT_Settings_Vid_Panel']
            if host in seeded:
                expected = sorted(expected + ['PRT_Settings_Technological_Result_Parms'])
            check(result['changed'] and keys == expected,
                  '%s: check mode reported %s' % (host, result))
            check(result['store'] == fleet.store(host), '%s: store %s' % (host, result['store']))
            diff = result['diff']
            check(diff['after']['Part']['PRT_Settings_Thread'] == {'value': 0, 'locked': True} and
                  diff['before']['Part']['PRT_Settings_Thread'] == {'value': None,
                                                                   'locked': False},
                  '%s: diff %s' % (host, diff))
        check(fleet.snapshot() == before, 'check mode changed a store')

        # The first run changes every host and leaves each store holding the policy.
        recap, results, said = fleet.play('-e', 'policy=' + policy_path('policy.json'))
        want = held(read_policy('policy.json'))
        for host in fleet.hosts:
            check(recap[host]['changed'] == 1 and results[host]['changed'],
                  '%s: first run: %s\n%s' % (host, recap[host], said))
            check(fleet.export(host)['repositories'] == want,
                  '%s: holds %s' % (host, fleet.export(host)))

        # A second run changes nothing: no host reports a change, no file is rewritten.
        before = fleet.snapshot()
        recap, results, said = fleet.play('-e', 'policy=' + policy_path('policy.json'))
        for host in fleet.hosts:
            check(recap[host]['changed'] == 0 and not results[host]['changed'] and
                  results[host]['changes'] == [],
                  '%s: second run: %s\n%s' % (host, recap[host], said))
        check(fleet.snapshot() == before, 'a second run rewrote a store')

        # A changed policy, this time from a file on each host, changes every host.
        recap, results, said = fleet.play('-e', 'policy_src=' + policy_path('policy-changed.json'))
        want = held(read_policy('policy-changed.json'))
        for host in fleet.hosts:
            check(recap[host]['changed'] == 1 and results[host]['changed'],
                  '%s: changed policy: %s\n%s' % (host, recap[host], said))
            check(fleet.export(host)['repositories'] == want,
                  '%s: holds %s' % (host, fleet.export(host)))

        # A refused policy fails every host with the program's sentence and
        # exit status, and changes nothing.
        refused = policy_path('policy-refused.json')
        with open(refused) as f:
            direct = fleet.qor(fleet.hosts[0], 'apply', '-', '--dry-run', stdin=f.read())
        check(direct.returncode != 0, 'the program took the refused policy')
        sentence = direct.stderr.strip().splitlines()[-1]
        before = fleet.snapshot()
        recap, results, said = fleet.play('-e', 'policy=' + refused, want_failure=True)
        for host in fleet.hosts:
            result = results[host]
            check(recap[host]['failed'] == 1 and recap[host]['changed'] == 0,
                  '%s: refused policy: %s\n%s' % (host, recap[host], said))
            check(result.get('rc') == direct.returncode and
                  'qor-options: ' + result.get('msg', '') == sentence and
                  "'lockd'" in result['msg'],
                  '%s: failed with %s, the program says %r' % (host, result, sentence))
        check(fleet.snapshot() == before, 'a refused policy changed a store')

        # A user on each host cannot turn the locked option on.
        for host in fleet.hosts:
            r = fleet.qor(host, 'set', 'DisplayThread=on', admin=False)
            check(r.returncode == 1 and 'locked' in r.stderr,
                  '%s: a user set a locked option: %d %s' % (host, r.returncode, r.stderr))
            r = fleet.qor(host, 'get', 'DisplayThread', admin=False)
            check(r.returncode == 0 and r.stdout.strip() == 'off',
                  '%s: the locked option reads %r' % (host, r.stdout))

        run_fleet_examples(fleet, fleet_md)
    print('fleet: every check held on %d hosts' % HOSTS)
    return 0


def main():
    if len(sys.argv) != 4:
        print('usage: fleet_test.py QOR_OPTIONS COLLECTIONS_PATH FLEET_MD', file=sys.stderr)
        return 2
    try:
        return run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3])
    except (Failure, subprocess.TimeoutExpired) as e:
        print('FAILED: %s' % e, file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
