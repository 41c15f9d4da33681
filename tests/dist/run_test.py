#!/usr/bin/env python3
# `make run`'s script: it says where the database, log and socket are and how
# to stop the agent, then becomes the agent, started with the arguments of the
# installed user unit.
import os
import re
import signal
import subprocess

from distlib import AgentHome, check, fail, need_programs, parse_args, wait_for


def main():
    args = parse_args()
    need_programs(args, 'skedoba')
    unit = open(os.path.join(args.source, 'dist/skedoba.service.in')).read()
    unit_arguments = re.search(r'^ExecStart=@SKEDO_BINDIR@/skedoba (.*)$', unit, re.M).group(1).split()
    for xdg_data in [True, False]:
        home = AgentHome(xdg_data=xdg_data)
        try:
            out_path = os.path.join(home.root, 'run.out')
            with open(out_path, 'wb') as out:
                agent = subprocess.Popen([os.path.join(args.source, 'scripts/run-agent.sh'),
                                          os.path.join(args.build, 'bin')], env=home.env, cwd=home.root,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=out)
            home.agent = agent
            if not wait_for(lambda: agent.poll() is not None or home.started(), 20):
                fail('the agent of run-agent.sh made no socket at ' + home.socket)
            check(agent.poll() is None, 'run-agent.sh ended:\n' + open(out_path).read())
            said = open(out_path).read()
            for what, path in [('database', home.db), ('log', home.log), ('socket', home.socket)]:
                check(re.search(r'^  %s: +%s$' % (what, re.escape(path)), said, re.M),
                      'run-agent.sh does not name the %s %s:\n%s' % (what, path, said))
            check('kill %d' % agent.pid in said, 'run-agent.sh does not say how to stop it:\n' + said)
            with open('/proc/%d/cmdline' % agent.pid, 'rb') as f:
                command = f.read().decode().split('\0')[:-1]
            check(os.path.basename(command[0]) == 'skedoba' and command[1:] == unit_arguments,
                  'run-agent.sh runs %s, the unit skedoba %s' % (command, ' '.join(unit_arguments)))
            agent.send_signal(signal.SIGTERM)
            check(agent.wait(10) == 0, 'the agent did not end in order on SIGTERM')
        finally:
            home.close()
    print('make run starts the agent as the user unit does')


if __name__ == '__main__':
    main()
