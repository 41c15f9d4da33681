#!/usr/bin/env python3
# The desktop program on a real X server (Xvfb) against a real agent whose
# events have really run: its main window appears titled "SKEDO UA" with the
# window class the desktop entry names; selecting the first event and pressing
# History opens the history window, Modify the event dialog with its preview,
# and each closes again. The three windows are saved as PNG screenshots
# (x11-main.png, x11-history.png, x11-event.png) in the --out directory. A
# warning box over a dialog shows its text (x11-warning.png), and with a
# notification daemon (dunst) on a private session bus, a run that fails
# while the window is open is told (x11-notification.png).
import os
import re
import shutil
import subprocess
import tempfile
import time

from distlib import (AgentHome, check, fail, need_programs, need_tools, parse_args, run,
                     screen_to_png, wait_for)

# Controls in dialog units of their templates (x, y, cx, cy from the lower
# left), within the main window (540 x 220), the event dialog (512 x 292) and
# the history window (360 x 210).
MAIN_SIZE = (540, 220)
MODIFY_BUTTON = (10, 50, 80, 12)
CREATE_BUTTON = (10, 70, 80, 12)
HISTORY_BUTTON = (478, 20, 50, 12)
EVENT_LIST = (100, 10, 250, 166)
FIRST_ROW = 25  # pixels below the list's top: past the column titles, in the first row
DIALOG_SIZE = (512, 304)
CANCEL_BUTTON = (4, 152, 50, 12)
DONE_BUTTON = (4, 132, 50, 12)
HISTORY_SIZE = (360, 210)
CLOSE_BUTTON = (304, 5, 50, 12)

# Events that run real programs: one that succeeds and one that fails, each
# run by hand before the pictures, and one disabled.
DATABASE = r'''SKEDO-DATABASE

Version: 1 0
Priority: 0 0

Event: "Backup home"
Priority: -1 -1
Action-type: Run
Action-spec: "sh -c 'echo Backing up /home/me; echo 1204 files, 96 MB copied'"
Day-of: week 0 1 2 3 4
Hour: 18
Min: 30

Event: "Clean tmp"
Priority: -1 -1
Action-type: Run
Action-spec: "sh -c 'echo no such directory: /tmp/old >&2; exit 2'"
Day-of: month 1 15
Hour: 3
Min: 7 22

Event: "Rotate logs"
Priority: -1 -1
Action-type: Run
Action-spec: "logrotate --state /tmp/state /tmp/logrotate.conf"
Hour: 0
Min: 0
Disabled: yes
'''


class NotificationDaemon:
    """A private session bus with dunst on it, showing on the display; None
    when either is not installed."""

    def __init__(self, display, root):
        self.bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address'],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        config = os.path.join(root, 'dunstrc')
        with open(config, 'w') as f:
            f.write('[urgency_low]\ntimeout = 0\n[urgency_normal]\ntimeout = 0\n')
        self.env = dict(os.environ, DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.daemon = subprocess.Popen(['dunst', '-config', config], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: run(['dunstctl', 'is-paused'], env=self.env).stdout.startswith('false'), 10)

    def displayed(self):
        return run(['dunstctl', 'count', 'displayed'], env=self.env).stdout.strip() == '1'

    def close(self):
        for p in [self.daemon, self.bus]:
            p.terminate()
            p.wait(10)

    @staticmethod
    def start(display, root):
        if any(shutil.which(t) is None for t in ['dbus-daemon', 'dunst', 'dunstctl']):
            return None
        return NotificationDaemon(display, root)


class Display:
    """An Xvfb server on a free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            fail('Xvfb did not start')
        self.name = ':' + number

    def close(self):
        self.server.terminate()
        self.server.wait(10)


def xdotool(display, *words):
    return run(['xdotool'] + list(words), env=dict(os.environ, DISPLAY=display.name))


def visible_windows(display, wm_class):
    result = xdotool(display, 'search', '--onlyvisible', '--class', '^%s$' % wm_class)
    return set(result.stdout.split())


def window_size(display, window):
    info = run(['xwininfo', '-id', window], env=dict(os.environ, DISPLAY=display.name)).stdout
    check('Map State: IsViewable' in info, 'window %s is not viewable:\n%s' % (window, info))
    return (int(re.search(r'Width: (\d+)', info).group(1)),
            int(re.search(r'Height: (\d+)', info).group(1)))


def click(display, window, size, template, control, dy=None):
    """Clicks a control of a template, converting its dialog units in the
    proportion of the window's size; dy pixels below its top instead of its middle."""
    x, y, cx, cy = control
    width, height = size
    px = int((x + cx / 2) * width / template[0])
    top = (template[1] - y - cy) * height / template[1]
    py = int(top + dy) if dy is not None else int(top + cy / 2 * height / template[1])
    result = xdotool(display, 'mousemove', '--window', window, str(px), str(py), 'click', '1')
    check(result.returncode == 0, 'xdotool click: ' + result.stderr)


def window_area(display, window):
    info = run(['xwininfo', '-id', window], env=dict(os.environ, DISPLAY=display.name)).stdout
    return tuple(int(re.search(pattern + r'\s+(-?\d+)', info).group(1))
                 for pattern in ['Absolute upper-left X:', 'Absolute upper-left Y:', 'Width:', 'Height:'])


def screenshot(display, window, png):
    """Saves the window as the screen shows it once two pictures half a
    second apart agree (drawing and the answers of the agent have settled);
    returns the number of colours in it."""
    previous = None
    colours = 0

    def settled():
        nonlocal previous, colours
        colours = screen_to_png(display.name, window_area(display, window), png)
        current = open(png, 'rb').read()
        same, previous = current == previous, current
        if not same:
            time.sleep(0.5)
        return same

    wait_for(settled, 10)
    return colours


def open_window(display, main_window, main_size, wm_class, button, template):
    """Selects the first row of the list (the first event in name order) and
    presses a button, until the window of that template opens: the list
    arrives from the agent a moment after the main window appears, and until
    then the button warns "No event selected.", which is answered. The window
    and its size, or (None, None)."""
    for _ in range(20):
        click(display, main_window, main_size, MAIN_SIZE, EVENT_LIST, dy=FIRST_ROW)
        click(display, main_window, main_size, MAIN_SIZE, button)
        found = wait_for(lambda: visible_windows(display, wm_class) - {main_window}, 10)
        if not found:
            return None, None
        window = sorted(found)[0]
        size = window_size(display, window)
        if size[0] > main_size[0] / 2 and abs(size[0] / size[1] - template[0] / template[1]) < 0.2:
            return window, size
        xdotool(display, 'key', '--window', window, 'Return')
        wait_for(lambda: window not in visible_windows(display, wm_class), 10)
    return None, None


def check_names(display, window, wm_class):
    props = run(['xprop', '-id', window, 'WM_NAME', '_NET_WM_NAME', 'WM_CLASS'],
                env=dict(os.environ, DISPLAY=display.name)).stdout
    for prop in ['WM_NAME', '_NET_WM_NAME']:
        check(re.search(r'^%s\(\w+\) = "SKEDO UA"$' % prop, props, re.M),
              'the main window is not titled "SKEDO UA":\n' + props)
    check(re.search(r'^WM_CLASS\(\w+\) = .*"%s"' % re.escape(wm_class), props, re.M),
          'the window class is not the desktop entry\'s %s:\n%s' % (wm_class, props))


def warning_over_dialog(display, main_window, main_size, wm_class, out):
    """Create, then Done with no name: the warning box over the new event's
    dialog shows its text (x11-warning.png), and Return closes it."""
    click(display, main_window, main_size, MAIN_SIZE, CREATE_BUTTON)
    found = wait_for(lambda: visible_windows(display, wm_class) - {main_window}, 10)
    check(found, 'Create opened no event dialog')
    dialog = sorted(found)[0]
    click(display, dialog, window_size(display, dialog), DIALOG_SIZE, DONE_BUTTON)
    box = wait_for(lambda: xdotool(display, 'search', '--onlyvisible', '--name', '^Warning$').stdout.split(), 10)
    check(box, 'Done with no name showed no warning')
    colours = screenshot(display, box[0], os.path.join(out, 'x11-warning.png'))
    check(colours > 2, 'the warning box over the dialog is blank')
    xdotool(display, 'key', '--window', box[0], 'Return')
    check(wait_for(lambda: not xdotool(display, 'search', '--onlyvisible', '--name', '^Warning$').stdout.split(),
                   10), 'Return did not close the warning')
    click(display, dialog, window_size(display, dialog), DIALOG_SIZE, CANCEL_BUTTON)
    check(wait_for(lambda: dialog not in visible_windows(display, wm_class), 10),
          'Cancel did not close the new event dialog')


def main():
    args = parse_args()
    need_programs(args, 'skedoba', 'skedoua', 'skedo')
    need_tools('Xvfb', 'xprop', 'xwininfo', 'xdotool')
    out = args.out or os.path.join(args.build, 'screenshots')
    os.makedirs(out, exist_ok=True)
    display = Display()
    home = AgentHome()
    notifications = NotificationDaemon.start(display, home.root)
    ua = None
    try:
        home.write_db(DATABASE)
        home.start_agent(os.path.join(args.build, 'bin', 'skedoba'))
        skedo = os.path.join(args.build, 'bin', 'skedo')
        for name in ['Backup home', 'Backup home', 'Clean tmp']:
            run([skedo, 'run', '--wait', name], env=home.env)
        with open(os.path.join(home.root, 'skedoua.out'), 'wb') as ua_out:
            ua_env = dict(home.env, DISPLAY=display.name, QT_QPA_PLATFORM='xcb')
            if notifications:
                ua_env['DBUS_SESSION_BUS_ADDRESS'] = notifications.address
            ua = subprocess.Popen([os.path.join(args.build, 'bin', 'skedoua')], env=ua_env,
                                  stdin=subprocess.DEVNULL, stdout=ua_out, stderr=ua_out)

        def said():
            return open(ua_out.name).read()

        found = wait_for(lambda: ua.poll() is None and xdotool(
            display, 'search', '--onlyvisible', '--name', '^SKEDO UA$').stdout.split(), 20)
        if not found:
            fail('no window "SKEDO UA" appeared; skedoua said:\n' + said())
        main_window = found[0]
        entry = open(os.path.join(args.source, 'dist/skedoua.desktop')).read()
        wm_class = re.search(r'^StartupWMClass=(.*)$', entry, re.M).group(1)
        check_names(display, main_window, wm_class)
        main_size = window_size(display, main_window)

        history, history_size = open_window(display, main_window, main_size, wm_class, HISTORY_BUTTON, HISTORY_SIZE)
        check(history, 'History opened no history window; skedoua said:\n' + said())
        colours = screenshot(display, history, os.path.join(out, 'x11-history.png'))
        check(colours > 2, 'the history window is blank')
        click(display, history, history_size, HISTORY_SIZE, CLOSE_BUTTON)
        check(wait_for(lambda: history not in visible_windows(display, wm_class), 10),
              'Close did not close the history window')

        colours = screenshot(display, main_window, os.path.join(out, 'x11-main.png'))
        check(colours > 2, 'the main window is blank')

        dialog, dialog_size = open_window(display, main_window, main_size, wm_class, MODIFY_BUTTON, DIALOG_SIZE)
        check(dialog, 'Modify opened no event dialog; skedoua said:\n' + said())
        colours = screenshot(display, dialog, os.path.join(out, 'x11-event.png'))
        check(colours > 2, 'the event dialog is blank')

        click(display, dialog, dialog_size, DIALOG_SIZE, CANCEL_BUTTON)
        check(wait_for(lambda: dialog not in visible_windows(display, wm_class), 10),
              'Cancel did not close the event dialog')
        warning_over_dialog(display, main_window, main_size, wm_class, out)
        if notifications:
            # A run that fails while the window is open is told.
            run([skedo, 'run', '--wait', 'Clean tmp'], env=home.env)
            check(wait_for(notifications.displayed, 20), 'the failed run was not told; skedoua said:\n' + said())
            popup = wait_for(lambda: xdotool(display, 'search', '--onlyvisible', '--class', '^Dunst$').stdout.split(),
                             10)
            check(popup, 'no notification window')
            colours = screenshot(display, popup[0], os.path.join(out, 'x11-notification.png'))
            check(colours > 2, 'the notification is blank')
        check(ua.poll() is None, 'skedoua ended with %s' % ua.poll())
    finally:
        if ua is not None and ua.poll() is None:
            ua.terminate()
            ua.wait(10)
        home.close()
        if notifications:
            notifications.close()
        display.close()
    print('screenshots in ' + out)


if __name__ == '__main__':
    main()
