#!/usr/bin/env python3
# Builds the Debian package of this build, installs it with dpkg, runs the
# installed agent in a private environment, adds and lists events with the
# installed client, and removes the package again. Needs root (dpkg -i).
import fcntl
import glob
import os
import tempfile

from distlib import (EXAMPLE_DB, AgentHome, check, fail, must, need_programs, need_tools,
                     parse_args, run, skip, wait_for)

QT_RUNTIME = ['libqt6core6', 'libqt6gui6', 'libqt6widgets6']


def installed(package):
    result = run(['dpkg-query', '-W', '-f=${Status}', package])
    return result.returncode == 0 and 'install ok installed' in result.stdout


def take_machine_lock():
    """The package is installed for the whole machine, where builds of other
    trees may run this test at the same time: one at a time installs, uses
    and removes it. The lock is held until the process ends."""
    lock = open(os.path.join(tempfile.gettempdir(), 'skedo-package-test.lock'), 'w')

    def taken():
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
    check(wait_for(taken, 600), 'another package test held the lock for 10 minutes')
    return lock


def dpkg(*arguments):
    """dpkg, tried again while another program (apt, say) holds its lock."""
    result = None

    def done():
        nonlocal result
        result = run(['dpkg'] + list(arguments))
        return result.returncode == 0 or 'lock' not in result.stderr
    wait_for(done, 120)
    return result


def build_package(args, out):
    must(['cpack', '-G', 'DEB', '--config', os.path.join(args.build, 'CPackConfig.cmake'),
          '-B', out], cwd=out)
    debs = glob.glob(os.path.join(out, 'skedo_*.deb'))
    check(len(debs) == 1, 'cpack made %d packages in %s' % (len(debs), out))
    return debs[0]


def check_control(args, deb):
    depends = must(['dpkg-deb', '-f', deb, 'Depends']).stdout
    names = {d.split()[0] for d in depends.replace('|', ',').split(',') if d.strip()}
    if 'skedoua' in args.programs:
        missing = [p for p in QT_RUNTIME if p not in names]
        check(not missing, 'Depends lacks %s: %s' % (' '.join(missing), depends))
    check('libc6' in names, 'Depends lacks the C library: ' + depends)
    check('libcurl4' in names, 'Depends lacks libcurl, which the agent loads for its pings: ' + depends)
    contents = must(['dpkg-deb', '-c', deb]).stdout
    for path in ['./usr/bin/skedoba', './usr/bin/skedo', './usr/lib/systemd/user/skedoba.service',
                 './usr/share/man/man5/skedo.db.5', './usr/share/bash-completion/completions/skedo',
                 './usr/share/zsh/vendor-completions/_skedo']:
        check(path in contents, 'the package lacks ' + path)


def use_installed(home):
    """The installed agent and client against each other: two events added
    from one file come back in the agent's name order."""
    home.start_agent('/usr/bin/skedoba')
    events = os.path.join(home.root, 'events')
    with open(events, 'w') as f:
        f.write(EXAMPLE_DB)
    added = run(['/usr/bin/skedo', 'add', events], env=home.env)
    check(added.returncode == 0, 'skedo add: %d\n%s' % (added.returncode, added.stderr))
    listed = must(['/usr/bin/skedo', 'list'], env=home.env).stdout.splitlines()
    check(listed == ['Backup', 'Month end "report"'], 'skedo list: %r' % listed)
    check('Event: "Backup"' in open(home.db).read(), 'the agent did not write ' + home.db)
    home.stop_agent()


def main():
    args = parse_args()
    if os.geteuid() != 0:
        skip('installing a package needs root')
    need_programs(args, 'skedoba', 'skedo')
    need_tools('cpack', 'dpkg', 'dpkg-deb', 'dpkg-shlibdeps')
    lock = take_machine_lock()
    if installed('skedo'):
        skip('a skedo package is installed on this machine; remove it with dpkg -r skedo')
    with tempfile.TemporaryDirectory(prefix='skedo-package-') as out:
        deb = build_package(args, out)
        check_control(args, deb)
        home = AgentHome()
        try:
            installing = dpkg('-i', deb)
            check(installing.returncode == 0, 'dpkg -i %s ended with %d\n%s%s' % (
                deb, installing.returncode, installing.stdout, installing.stderr))
            check(installed('skedo'), 'dpkg -i left skedo not installed')
            for program in args.programs:
                check(os.access('/usr/bin/' + program, os.X_OK), program + ' not in /usr/bin')
            use_installed(home)
        finally:
            home.close()
            removed = dpkg('-r', 'skedo')
        if removed.returncode != 0:
            fail('dpkg -r skedo: ' + removed.stdout + removed.stderr)
        for program in args.programs:
            check(not os.path.exists('/usr/bin/' + program), 'dpkg -r left /usr/bin/' + program)
    print('package installed, used and removed')
    lock.close()


if __name__ == '__main__':
    main()
