# Shared helpers of the installation tests: command-line arguments, skipping,
# a private agent environment, starting a real agent, and X screenshots as PNG.
import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests

# The database file of the two example events, as the agent's reader takes it.
EXAMPLE_DB = r'''SKEDO-DATABASE

Version: 1 0
Priority: 0 0

Event: "Backup"
Priority: -1 -1
Action-type: Run
Action-spec: "C:\\UTIL\\BACKUP.EXE /A"
Day-of: week 0 1 2 3 4
Hour: 18
Min: 30

Event: "Month end \"report\""
Priority: 2 0
Action-type: Run
Action-spec: "C:\\BIN\\REPORT.EXE"
Year: 1990-1991 1993
Month: 0 3 6 9
Day-of: month 1 15 20 31
Hour: 8
Min: 0 45
'''


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True, help='the build directory')
    parser.add_argument('--source', required=True, help='the source directory')
    parser.add_argument('--programs', default='', help='programs of this build, comma-separated')
    parser.add_argument('--out', help='where screenshots go')
    args = parser.parse_args()
    args.programs = [p for p in args.programs.split(',') if p]
    args.build, args.source = os.path.abspath(args.build), os.path.abspath(args.source)
    return args


def skip(why):
    print('SKIP: ' + why)
    sys.exit(SKIP)


def fail(why):
    print('FAIL: ' + why)
    sys.exit(1)


def check(condition, why):
    if not condition:
        fail(why)


def need_tools(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        skip('missing tools: ' + ' '.join(missing))


def need_programs(args, *programs):
    """Skips unless every program is part of this build and has been built."""
    for p in programs:
        if p not in args.programs:
            skip(p + ' is not part of this build yet')
        if not os.access(os.path.join(args.build, 'bin', p), os.X_OK):
            skip(p + ' has not been built')


def wait_for(predicate, seconds):
    """Polls predicate until it is true or the time is up; returns its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def run(cmd, **kw):
    """Runs a command to its end; returns the completed process (text output)."""
    kw.setdefault('capture_output', True)
    kw.setdefault('text', True)
    kw.setdefault('timeout', 120)
    return subprocess.run(cmd, **kw)


def must(cmd, **kw):
    result = run(cmd, **kw)
    if result.returncode != 0:
        fail('%s ended with %d\n%s%s' % (' '.join(cmd), result.returncode,
                                         result.stdout, result.stderr))
    return result


class AgentHome:
    """A private data and runtime directory with a fixed time zone; the agent,
    its clients and logrotate all find the same files through env."""

    def __init__(self, xdg_data=True):
        """With xdg_data False the agent finds its files the way it does in a
        session without XDG_DATA_HOME: under $HOME/.local/share."""
        self.root = tempfile.mkdtemp(prefix='skedo-dist-')
        self.data = os.path.join(self.root, 'data' if xdg_data else '.local/share')
        self.run_dir = os.path.join(self.root, 'run')
        os.makedirs(os.path.join(self.data, 'skedo'))
        os.mkdir(self.run_dir, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.run_dir, HOME=self.root, TZ='UTC0')
        self.env.pop('XDG_DATA_HOME', None)
        if xdg_data:
            self.env['XDG_DATA_HOME'] = self.data
        self.db = os.path.join(self.data, 'skedo', 'skedo.db')
        self.log = os.path.join(self.data, 'skedo', 'skedo.log')
        self.socket = os.path.join(self.run_dir, 'skedo', 'pipe', 'skedo')
        self.agent = None

    def write_db(self, text):
        with open(self.db, 'w') as f:
            f.write(text)

    def start_agent(self, program):
        """Starts the agent and waits until it accepts connections. Its own
        output (before it holds its log) goes to agent.out."""
        self.agent_out = os.path.join(self.root, 'agent.out')
        with open(self.agent_out, 'wb') as out:
            self.agent = subprocess.Popen([program], env=self.env, cwd=self.root,
                                          stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        # The start lines follow the making of the socket; probing by connecting
        # would put a failed read into the log.
        if not wait_for(lambda: self.agent.poll() is not None or self.started(), 20):
            fail(program + ' made no socket at ' + self.socket)
        if self.agent.poll() is not None:
            fail('%s ended at start with %d:\n%s' % (program, self.agent.returncode,
                                                    open(self.agent_out).read()))

    def started(self):
        try:
            is_socket = stat.S_ISSOCK(os.stat(self.socket).st_mode)
        except FileNotFoundError:
            return False
        return is_socket and 'SKEDOBA starts.' in self.read_log()

    def stop_agent(self):
        if self.agent and self.agent.poll() is None:
            self.agent.send_signal(signal.SIGTERM)
            try:
                self.agent.wait(10)
            except subprocess.TimeoutExpired:
                self.agent.kill()
                self.agent.wait()
        self.agent = None

    def read_log(self):
        try:
            with open(self.log, 'rb') as f:
                return f.read().decode('latin-1')
        except FileNotFoundError:
            return ''

    def close(self):
        self.stop_agent()
        shutil.rmtree(self.root, ignore_errors=True)


class _XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.POINTER(ctypes.c_ubyte)),
                ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int),
                ('red_mask', ctypes.c_ulong), ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong)]


def screen_to_png(display_name, area, png_path):
    """Saves the area (x, y, width, height) of the screen as it is on the
    display, read with XGetImage from the root window, as an RGB PNG; returns
    the number of distinct colours in it. (xwd is not used: where windows
    overlap it composes its picture window by window, and on a server
    without a window manager it returns a message box over a dialog as a
    black rectangle, although the screen shows the box with its text.)"""
    x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage = None  # a macro; the image is freed with XFree below
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    check(display, 'cannot open display ' + display_name)
    x, y, width, height = area
    try:
        image = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, width, height,
                              0xFFFFFFFF, 2)  # all planes, ZPixmap
        check(bool(image), 'XGetImage of %r failed' % (area,))
        im = image.contents
        check(im.bits_per_pixel == 32, 'unexpected %d bits per pixel' % im.bits_per_pixel)
        data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        masks = (im.red_mask, im.green_mask, im.blue_mask)
        order = '<' if im.byte_order == 0 else '>'
        bytes_per_line = im.bytes_per_line
        x11.XFree(im.data)
        x11.XFree(image)
    finally:
        x11.XCloseDisplay(display)
    return _pixels_to_png(data, width, height, bytes_per_line, order, masks, png_path)


def _pixels_to_png(pixels, width, height, bytes_per_line, order, masks, png_path):
    red_mask, green_mask, blue_mask = masks

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    colours = set()
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
        values = struct.unpack('%s%dI' % (order, width), line)
        row = bytearray(3 * width)
        row[0::3] = bytes((v & red_mask) >> rs for v in values)
        row[1::3] = bytes((v & green_mask) >> gs for v in values)
        row[2::3] = bytes((v & blue_mask) >> bs for v in values)
        colours.update(values)
        rows.append(b'\0' + bytes(row))

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body
                + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))

    png = (b'\x89PNG\r\n\x1a\n'
           + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
           + chunk(b'IDAT', zlib.compress(b''.join(rows), 9))
           + chunk(b'IEND', b''))
    with open(png_path, 'wb') as f:
        f.write(png)
    return len(colours)
