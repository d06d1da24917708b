#!/usr/bin/python
# SPDX-License-Identifier: Apache-2.0
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: Apache-2.0
# Apache License 2.0 (see https://www.apache.org/licenses/LICENSE-2.0)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: policy
short_description: Make a qor-options administrator store hold a policy
description:
  - Makes an administrator store of the options dialog hold exactly what a
    policy document says (its values and locks, repository by repository),
    by running C(qor-options --admin apply).
  - The program is the one place that checks and applies a policy. A document
    it refuses (not JSON, an unknown key, a value the page never writes, a
    newer format version) fails the task with the program's sentence and exit
    status, and nothing on the host changes.
  - Applying is idempotent. The task reports C(changed) exactly when keys of
    the store changed, and the store's file is not rewritten otherwise.
  - A policy can also be a drop-in folder of C(*.json) documents (I(src) a
    folder, such as C(/etc/qor/policy.d)), which the program merges in the
    order of their names; one refused document refuses the whole folder.
version_added: "1.0.0"
author:
  - QOR settings developers
options:
  content:
    description:
      - The policy document, as a dictionary or as a JSON string.
      - A string reaches the program as it is, so the program's own checks
        (a key named twice, for one) see the text. Ansible's templating makes
        a dictionary of a template whose result is JSON (a C(lookup) of a
        file, say); a dictionary is sent as the JSON the module writes of it.
        To have the program read a file as it was written, copy it to the
        host and give I(src).
      - Exactly one of I(content) and I(src) is required.
    type: raw
  src:
    description:
      - A policy document on the managed host, or a folder of them there
        whose C(*.json) documents the program merges in name order.
      - Exactly one of I(content) and I(src) is required.
    type: path
  store:
    description:
      - The administrator store to write, as C(--admin-settings STORE).
      - Without it, the system administrator store the program was built with
        (C(/etc/qor/admin.sqlite) in the packages).
    type: path
  qor_options:
    description:
      - The program to run.
      - Without it, C(qor-options) found on the C(PATH).
    type: path
notes:
  - In check mode the module runs C(apply --dry-run), which writes nothing and
    reports what would change.
  - With C(--diff), the module returns the value and lock of each changed key
    before and after.
  - Writing the system store needs root (C(become=true)).
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
  platform:
    platforms: posix
requirements:
  - qor-options on the managed host
'''

EXAMPLES = r'''
- name: Lock the threads on and keep the Vid panel open for every workstation
  qor.settings.policy:
    content:
      version: 1
      repositories:
        Part:
          PRT_Settings_Thread: {value: 1, locked: true}
          PRT_Settings_Vid_Panel: {value: 0, locked: false}
  become: true

- name: Apply a policy kept in the playbook's files
  qor.settings.policy:
    content: "{{ lookup('ansible.builtin.file', 'part-policy.json') }}"
  become: true

- name: Apply the folder of fragments the site and the departments drop in
  qor.settings.policy:
    src: /etc/qor/policy.d
  become: true

- name: Apply a department policy to the department's shared store
  qor.settings.policy:
    src: /srv/qor/design-policy.json
    store: /srv/qor/design.sqlite
'''

RETURN = r'''
changed:
  description: Whether keys of the store changed (in check mode, would change).
  returned: always
  type: bool
  sample: true
store:
  description: The administrator store the policy was applied to.
  returned: success
  type: str
  sample: /etc/qor/admin.sqlite
changes:
  description: The keys that changed (in check mode, would change), as the
    program lists them, in key order.
  returned: success
  type: list
  elements: dict
  contains:
    repository:
      description: The settings repository of the key.
      type: str
      sample: Part
    key:
      description: The key.
      type: str
      sample: PRT_Settings_Thread
    before:
      description: The key's administrator value (null for none) and lock before.
      type: dict
      sample: {"value": 0, "locked": false}
    after:
      description: The key's administrator value (null for none) and lock after.
      type: dict
      sample: {"value": 1, "locked": true}
fragments:
  description: The documents of the folder that were merged, in the order
    read.
  returned: when I(src) is a folder
  type: list
  elements: str
  sample: ["/etc/qor/policy.d/10-site.json", "/etc/qor/policy.d/20-design.json"]
rc:
  description: The program's exit status.
  returned: always
  type: int
  sample: 0
stderr:
  description: What the program said on standard error.
  returned: always
  type: str
  sample: ""
'''

import json
import os

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text
from ansible.module_utils.six import string_types


def _diff(store, changes):
    """Before and after of each changed key, repository by repository."""
    before = {}
    after = {}
    for change in changes:
        repository = change.get('repository')
        key = change.get('key')
        before.setdefault(repository, {})[key] = change.get('before')
        after.setdefault(repository, {})[key] = change.get('after')
    return {
        'before': before,
        'after': after,
        'before_header': '%s (before)' % store,
        'after_header': '%s (after)' % store,
    }


def main():
    module = AnsibleModule(
        argument_spec=dict(
            content=dict(type='raw'),
            src=dict(type='path'),
            store=dict(type='path'),
            qor_options=dict(type='path'),
        ),
        mutually_exclusive=[('content', 'src')],
        required_one_of=[('content', 'src')],
        supports_check_mode=True,
    )
    params = module.params

    program = params['qor_options'] or module.get_bin_path('qor-options', required=True)
    command = [program, '--admin']
    # Whole paths: an operand that starts with "-" is never read as an option.
    if params['store'] is not None:
        command.append('--admin-settings=' + os.path.abspath(params['store']))
    data = None
    if params['src'] is not None:
        command += ['apply', os.path.abspath(params['src'])]
    else:
        content = params['content']
        if isinstance(content, string_types):
            data = content
        elif isinstance(content, dict):
            data = json.dumps(content)
        else:
            module.fail_json(msg='content must be a policy document: a dictionary or a JSON '
                                 'string, not %s' % type(content).__name__)
        command += ['apply', '-']
    command.append('--json')
    if module.check_mode:
        command.append('--dry-run')

    rc, out, err = module.run_command(command, data=data, binary_data=True,
                                      environ_update={'LC_ALL': 'C.UTF-8'})
    err = to_text(err, errors='surrogate_or_strict')
    if rc != 0:
        # The program says why in one sentence on standard error.
        sentence = err.strip().splitlines()
        sentence = sentence[-1] if sentence else 'qor-options exited with status %d' % rc
        if sentence.startswith('qor-options: '):
            sentence = sentence[len('qor-options: '):]
        module.fail_json(msg=sentence, rc=rc, stderr=err, cmd=command, changed=False)
    try:
        report = json.loads(out)
        changes = report['changes']
        store = report['store']
    except (ValueError, KeyError, TypeError) as e:
        module.fail_json(msg='qor-options printed no report of the changes: %s' % to_text(e),
                         rc=rc, stdout=to_text(out), stderr=err, cmd=command)

    result = dict(changed=len(changes) > 0, changes=changes, store=store, rc=rc, stderr=err)
    if 'fragments' in report:
        result['fragments'] = report['fragments']
    if module._diff:
        result['diff'] = _diff(store, changes)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
