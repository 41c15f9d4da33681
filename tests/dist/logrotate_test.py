#!/usr/bin/env python3
# The log rotation example, run by logrotate against a running agent's log at
# its default place: the log is renamed away, no new one is made for the agent,
# and the agent's next line starts a fresh log instead of going to the old one.
import os
import socket

from distlib import AgentHome, check, must, need_programs, need_tools, parse_args, wait_for

PLACEHOLDER_HOME = '/home/USER'


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def main():
    args = parse_args()
    need_programs(args, 'skedoba')
    need_tools('logrotate')
    home = AgentHome(xdg_data=False)
    try:
        example = open(os.path.join(args.source, 'dist/logrotate.conf')).read()
        check(PLACEHOLDER_HOME + '/.local/share/skedo/skedo.log {' in example,
              'the example does not name the default log under ' + PLACEHOLDER_HOME)
        config = os.path.join(home.root, 'logrotate.conf')
        with open(os.open(config, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write(example.replace(PLACEHOLDER_HOME, home.root))

        home.start_agent(os.path.join(args.build, 'bin', 'skedoba'))
        first = read(home.log)
        must(['logrotate', '-f', '-s', os.path.join(home.root, 'state'), config])
        rotated = home.log + '.1'
        check(os.path.isfile(rotated), 'logrotate made no ' + rotated)
        check(read(rotated) == first, 'the rotated log differs from the log')
        check(not os.path.exists(home.log), 'logrotate made a new log for the agent')

        # A client that leaves without a request makes the agent note the
        # failed read: a line written after the rename.
        client = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        client.connect(home.socket)
        client.close()
        check(wait_for(lambda: 'Pipe read failed' in home.read_log(), 30),
              'the running agent wrote no new log after rotation')
        check(read(rotated) == first, 'the agent went on writing into the rotated log')
    finally:
        home.close()
    print('log rotated under a running agent')


if __name__ == '__main__':
    main()
