#!/usr/bin/env python3
# The desktop program on a real X server (Xvfb) against a real agent holding
# the two example events: its main window appears titled "SKEDO UA" with the
# window class the desktop entry names; selecting the first event and pressing
# Modify opens the event dialog, Cancel closes it. Both windows are saved as
# PNG screenshots (x11-main.png, x11-event.png) in the --out directory.
import os
import re
import subprocess
import tempfile

from distlib import (EXAMPLE_DB, AgentHome, check, fail, need_programs, need_tools,
                     parse_args, run, wait_for, xwd_to_png)

# Controls in dialog units of their templates (x, y, cx, cy from the lower
# left), within the main window (480 x 150) and the event dialog (420 x 192).
MAIN_SIZE = (480, 150)
MODIFY_BUTTON = (40, 50, 80, 12)
EVENT_LIST = (140, 10, 150, 120)
DIALOG_SIZE = (420, 192)
CANCEL_BUTTON = (4, 40, 50, 12)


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


def screenshot(display, window, png):
    """Saves the window once two dumps in a row agree (drawing has settled);
    returns the number of colours in it."""
    env = dict(os.environ, DISPLAY=display.name)
    with tempfile.TemporaryDirectory() as scratch:
        dump = os.path.join(scratch, 'window.xwd')
        previous = None

        def settled():
            nonlocal previous
            run(['xwd', '-silent', '-id', window, '-out', dump], env=env)
            current = open(dump, 'rb').read()
            same, previous = current == previous, current
            return same

        wait_for(settled, 5)
        return xwd_to_png(dump, png)


def open_modify(display, main_window, main_size, wm_class):
    """Selects the first row of the list (the first event in name order) and
    presses Modify, until the event dialog opens: the list arrives from the
    agent a moment after the window appears, and until then Modify warns
    "No event selected.", which is answered. The dialog and its size, or None."""
    for _ in range(20):
        click(display, main_window, main_size, MAIN_SIZE, EVENT_LIST, dy=8)
        click(display, main_window, main_size, MAIN_SIZE, MODIFY_BUTTON)
        found = wait_for(lambda: visible_windows(display, wm_class) - {main_window}, 10)
        if not found:
            return None, None
        window = sorted(found)[0]
        size = window_size(display, window)
        if abs(size[0] / size[1] - DIALOG_SIZE[0] / DIALOG_SIZE[1]) < 0.2:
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


def main():
    args = parse_args()
    need_programs(args, 'skedoba', 'skedoua')
    need_tools('Xvfb', 'xwd', 'xprop', 'xwininfo', 'xdotool')
    out = args.out or os.path.join(args.build, 'screenshots')
    os.makedirs(out, exist_ok=True)
    display = Display()
    home = AgentHome()
    ua = None
    try:
        home.write_db(EXAMPLE_DB)
        home.start_agent(os.path.join(args.build, 'bin', 'skedoba'))
        with open(os.path.join(home.root, 'skedoua.out'), 'wb') as ua_out:
            ua = subprocess.Popen([os.path.join(args.build, 'bin', 'skedoua')],
                                  env=dict(home.env, DISPLAY=display.name, QT_QPA_PLATFORM='xcb'),
                                  stdin=subprocess.DEVNULL, stdout=ua_out, stderr=ua_out)

        found = wait_for(lambda: ua.poll() is None and xdotool(
            display, 'search', '--onlyvisible', '--name', '^SKEDO UA$').stdout.split(), 20)
        if not found:
            fail('no window "SKEDO UA" appeared; skedoua said:\n'
                 + open(ua_out.name).read())
        main_window = found[0]
        entry = open(os.path.join(args.source, 'dist/skedoua.desktop')).read()
        wm_class = re.search(r'^StartupWMClass=(.*)$', entry, re.M).group(1)
        check_names(display, main_window, wm_class)
        main_size = window_size(display, main_window)
        colours = screenshot(display, main_window, os.path.join(out, 'x11-main.png'))
        check(colours > 2, 'the main window is blank')

        dialog, dialog_size = open_modify(display, main_window, main_size, wm_class)
        check(dialog, 'Modify opened no event dialog; skedoua said:\n' + open(ua_out.name).read())
        colours = screenshot(display, dialog, os.path.join(out, 'x11-event.png'))
        check(colours > 2, 'the event dialog is blank')

        click(display, dialog, dialog_size, DIALOG_SIZE, CANCEL_BUTTON)
        check(wait_for(lambda: dialog not in visible_windows(display, wm_class), 10),
              'Cancel did not close the event dialog')
        check(ua.poll() is None, 'skedoua ended with %s' % ua.poll())
    finally:
        if ua is not None and ua.poll() is None:
            ua.terminate()
            ua.wait(10)
        home.close()
        display.close()
    print('screenshots in ' + out)


if __name__ == '__main__':
    main()
