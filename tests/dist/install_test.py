#!/usr/bin/env python3
# Installs the build into a fresh prefix and checks that what lands there is
# usable: the programs, a unit that names them and that systemd accepts, manual
# pages that man finds and renders cleanly and that agree with the programs,
# and a desktop entry whose program and icon are installed.
import difflib
import os
import re
import shutil
import tempfile
import xml.etree.ElementTree as ElementTree

from distlib import AgentHome, check, fail, must, need_tools, parse_args, run

MAN_PAGES = [('1', 'skedoba'), ('1', 'skedoua'), ('1', 'skedo'), ('5', 'skedo.db')]


def check_programs(args, prefix):
    for program in args.programs:
        path = os.path.join(prefix, 'bin', program)
        check(os.access(path, os.X_OK), program + ' is not installed in bin/')
    if 'skedoba' in args.programs:
        # The usage line the manual shows is the one the agent prints.
        result = run([os.path.join(prefix, 'bin', 'skedoba'), '/X'])
        check(result.returncode == 0, 'skedoba /X ended with %d' % result.returncode)
        page = open(os.path.join(prefix, 'share/man/man1/skedoba.1')).read()
        usage = result.stderr.strip()
        check(usage == 'Usage: skedoba [/DB=name] [/LOG=name] [/CLOCK=STANDARD|LOCAL] [/JOBS=n]',
              'skedoba usage: ' + usage)
        check(usage in page, 'skedoba(1) does not show the usage line')
    if 'skedo' in args.programs:
        # Every command in the manual's synopsis is one the client knows.
        result = run([os.path.join(prefix, 'bin', 'skedo'), '--help'])
        check(result.returncode == 0, 'skedo --help ended with %d' % result.returncode)
        help_text = result.stdout + result.stderr
        page = open(os.path.join(prefix, 'share/man/man1/skedo.1')).read()
        for command in sorted(set(re.findall(r'^\.B skedo (\w+)$', page, re.M))):
            check(re.search(r'\b%s\b' % command, help_text),
                  'skedo(1) documents "%s", which skedo --help does not know' % command)


def check_no_fault_injection(args, prefix):
    """The installed agent serves whatever SKEDO_FAULT says: only test builds
    make service calls fail on purpose."""
    if not {'skedoba', 'skedo'} <= set(args.programs):
        return
    home = AgentHome()
    try:
        # In a test build these would fail the database open and every write.
        home.env['SKEDO_FAULT'] = 'open:1:EACCES,write:1:ENOSPC,rename:1:EIO'
        home.start_agent(os.path.join(prefix, 'bin', 'skedoba'))
        probe = os.path.join(home.root, 'probe')
        with open(probe, 'w') as f:
            f.write('Event: probe\nAction-spec: true\n')
        result = run([os.path.join(prefix, 'bin', 'skedo'), 'add', probe], env=home.env)
        check(result.returncode == 0, 'installed skedo add under SKEDO_FAULT: %d %s'
              % (result.returncode, result.stderr))
        check('probe' in open(home.db).read(), 'installed agent did not store the event')
        check('SKEDO_FAULT' not in home.read_log() + open(home.agent_out).read(),
              'installed agent read SKEDO_FAULT')
    finally:
        home.close()


def check_unit_paths(args, home, prefix):
    """The unit lands where the user's systemd looks: under the home (PREFIX
    ~/.local) in share/systemd/user, on the list systemd-analyze prints; under
    /usr/local in lib/systemd/user."""
    unit_dir = os.path.join(prefix, 'share/systemd/user')
    check(os.path.isfile(os.path.join(unit_dir, 'skedoba.service')), 'no user unit in share/systemd/user/')
    if shutil.which('systemd-analyze') is None:
        print('note: unit path not checked (no systemd-analyze)')
    else:
        env = {k: v for k, v in os.environ.items() if not k.startswith('XDG_')}
        env['HOME'] = home
        result = run(['systemd-analyze', '--user', 'unit-paths'], env=env)
        if result.returncode != 0:
            print('note: unit path not checked (systemd-analyze --user unit-paths: %d)' % result.returncode)
        else:
            check(unit_dir in result.stdout.split(),
                  'systemd does not look in %s:\n%s' % (unit_dir, result.stdout))
    stage = os.path.join(home, 'stage')
    must(['cmake', '--install', args.build, '--prefix', '/usr/local'], env=dict(os.environ, DESTDIR=stage))
    check(os.path.isfile(os.path.join(stage, 'usr/local/lib/systemd/user/skedoba.service')),
          'no user unit in /usr/local/lib/systemd/user/')
    check_zsh_completion(stage)


def check_zsh_completion(stage):
    """Under /usr/local the zsh completion lands in a folder of zsh's own
    fpath, which zsh (where it is installed) says."""
    completion_dir = '/usr/local/share/zsh/site-functions'
    check(os.path.isfile(stage + completion_dir + '/_skedo'), 'no zsh completion in ' + completion_dir)
    if shutil.which('zsh') is None:
        print('note: zsh fpath not checked (no zsh)')
        return
    fpath = must(['zsh', '-fc', 'print -l $fpath']).stdout.split()
    check(completion_dir in fpath, 'zsh does not look in %s:\n%s' % (completion_dir, '\n'.join(fpath)))


def check_unit(args, prefix):
    unit = os.path.join(prefix, 'share/systemd/user/skedoba.service')
    lines = open(unit).read().splitlines()
    check('ExecStart=%s/bin/skedoba /CLOCK=LOCAL /JOBS=4' % prefix in lines,
          'the unit does not start the installed agent on the wall clock')
    check('Restart=on-failure' in lines, 'the unit does not restart the agent on failure')
    check('Type=notify' in lines and 'NotifyAccess=main' in lines,
          'the unit does not wait for the agent to say it is ready')
    check(any(line.startswith('WatchdogSec=') for line in lines), 'the unit sets no watchdog')
    if 'skedoba' not in args.programs or shutil.which('systemd-analyze') is None:
        print('note: unit not verified by systemd (no agent or no systemd-analyze)')
        return
    # systemd checks the command and the Documentation= pages; it reports
    # problems on standard error even when its exit status is 0.
    env = dict(os.environ, MANPATH=os.path.join(prefix, 'share/man'))
    result = run(['systemd-analyze', 'verify', unit], env=env)
    check(result.returncode == 0 and result.stderr.strip() == '',
          'systemd-analyze verify: %d\n%s' % (result.returncode, result.stderr))


def check_manuals(prefix):
    man_dir = os.path.join(prefix, 'share/man')
    for section, name in MAN_PAGES:
        found = must(['man', '-M', man_dir, '-w', section, name]).stdout.strip()
        check(found == os.path.join(man_dir, 'man' + section, name + '.' + section),
              'man finds %s(%s) at %s' % (name, section, found))
        result = run(['man', '--warnings', '-l', found], env=dict(os.environ, MANWIDTH='80'))
        check(result.returncode == 0 and result.stderr.strip() == '',
              '%s(%s) renders with complaints:\n%s' % (name, section, result.stderr))
        check(re.search(r'^NAME\n\s+%s \S+ ' % re.escape(name), result.stdout, re.M),
              '%s(%s) has no NAME line for %s' % (name, section, name))


def example_file(page):
    """The example database of a manual page, as a file holds it."""
    block = re.search(r'^\.SH EXAMPLE\n.*?^\.EX\n(.*?)^\.EE$', page, re.M | re.S).group(1)
    return block.replace('\\e', '\\').replace('\\-', '-')


def check_example_database(args, prefix):
    """The example in skedo.db(5) is what the agent writes for its events."""
    if not {'skedoba', 'skedo'} <= set(args.programs):
        print('note: example database not checked (needs skedoba and skedo)')
        return
    example = example_file(open(os.path.join(prefix, 'share/man/man5/skedo.db.5')).read())
    home = AgentHome()
    try:
        home.write_db(example)
        home.start_agent(os.path.join(prefix, 'bin', 'skedoba'))
        probe = os.path.join(home.root, 'probe')
        with open(probe, 'w') as f:
            f.write('Event: probe\nAction-spec: true\n')
        # Adding and deleting an event makes the agent rewrite its database.
        skedo = os.path.join(prefix, 'bin', 'skedo')
        must([skedo, 'add', probe], env=home.env)
        must([skedo, 'delete', 'probe'], env=home.env)
        written = open(home.db).read()
    finally:
        home.close()
    check(written == example, 'skedo.db(5) shows another file than the agent writes:\n'
          + ''.join(difflib.unified_diff(example.splitlines(True), written.splitlines(True),
                                         'skedo.db(5)', 'skedo.db')))


def check_desktop_entry(args, prefix):
    entry = os.path.join(prefix, 'share/applications/skedoua.desktop')
    if 'skedoua' not in args.programs:
        check(not os.path.exists(entry), 'desktop entry installed without skedoua')
        return
    check(os.path.isfile(entry), 'no desktop entry in share/applications/')
    if shutil.which('desktop-file-validate'):
        result = run(['desktop-file-validate', entry])
        check(result.returncode == 0 and result.stdout.strip() == '',
              'desktop-file-validate:\n' + result.stdout + result.stderr)
    keys = dict(line.split('=', 1) for line in open(entry).read().splitlines() if '=' in line)
    check(os.access(os.path.join(prefix, 'bin', keys['Exec'].split()[0]), os.X_OK),
          'the desktop entry runs %s, which is not installed' % keys['Exec'])
    icon = os.path.join(prefix, 'share/icons/hicolor/scalable/apps', keys['Icon'] + '.svg')
    check(os.path.isfile(icon), 'icon %s is not installed' % keys['Icon'])
    root = ElementTree.parse(icon).getroot()
    check(root.tag == '{http://www.w3.org/2000/svg}svg', 'the icon is not an SVG image')


def main():
    args = parse_args()
    need_tools('cmake', 'man')
    with tempfile.TemporaryDirectory(prefix='skedo-install-') as home:
        # make install PREFIX=$HOME/.local, for a home of its own
        prefix = os.path.join(home, '.local')
        must(['cmake', '--install', args.build, '--prefix', prefix])
        manifest = open(os.path.join(args.build, 'install_manifest.txt')).read().split()
        outside = [path for path in manifest if not path.startswith(prefix + '/')]
        check(not outside, 'installed outside the prefix: ' + ' '.join(outside))
        check(os.path.isfile(os.path.join(prefix, 'share/doc/skedo/logrotate.conf')),
              'no log rotation example in share/doc/skedo/')
        for completion in ['share/bash-completion/completions/skedo', 'share/zsh/site-functions/_skedo']:
            check(os.path.isfile(os.path.join(prefix, completion)), 'no shell completion in ' + completion)
        check_programs(args, prefix)
        check_no_fault_injection(args, prefix)
        check_unit(args, prefix)
        check_manuals(prefix)
        check_example_database(args, prefix)
        check_desktop_entry(args, prefix)
        check_unit_paths(args, home, prefix)
    print('install tree complete')


if __name__ == '__main__':
    try:
        main()
    except KeyError as missing:
        fail('desktop entry lacks the key %s' % missing)
