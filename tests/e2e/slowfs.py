"""A file system whose reads wait until the test lets them go: a slow or hung network or removable
medium, as the program meets it. A FUSE server in the standard library alone, for tests run as
root where /dev/fuse can be mounted (SlowFS.available() says whether it can).

    with SlowFS(folder, {"PICTURE.BMP": data}) as fs:   # reads are held from the start
        ...                                             # fs.reads_waiting() counts them
        fs.release()                                    # every read, now and later, answered
"""

import ctypes
import errno
import os
import stat
import struct
import threading

IN_HEADER = struct.Struct("<IIQQIIII")
OUT_HEADER = struct.Struct("<IiQ")
ATTR = struct.Struct("<QQQQQQIIIIIIIIII")

LOOKUP, FORGET, GETATTR, OPEN, READ, STATFS, RELEASE, FLUSH, INIT, OPENDIR, READDIR, \
    RELEASEDIR, ACCESS, INTERRUPT, DESTROY, BATCH_FORGET = (
        1, 2, 3, 14, 15, 17, 18, 25, 26, 27, 28, 29, 34, 36, 38, 42)
NO_REPLY = (FORGET, INTERRUPT, BATCH_FORGET)
DIRECT_IO = 1  # every read reaches the server, none is answered from the page cache
ROOT = 1

_libc = ctypes.CDLL(None, use_errno=True)


class SlowFS:
    def __init__(self, folder, files):
        self.folder = folder
        self.files = dict(files)
        self.names = sorted(self.files)
        self._held = threading.Event()  # set: reads are answered
        self._waiting = 0
        self._lock = threading.Lock()
        self._fd = None

    @staticmethod
    def available():
        return os.geteuid() == 0 and os.path.exists("/dev/fuse")

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        self._fd = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
        options = "fd=%d,rootmode=40000,user_id=0,group_id=0" % self._fd
        if _libc.mount(b"slowfs", self.folder.encode(), b"fuse.slowfs", 0,
                       options.encode()) != 0:
            e = ctypes.get_errno()
            os.close(self._fd)
            raise OSError(e, "cannot mount a FUSE file system: " + os.strerror(e))
        threading.Thread(target=self._serve, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.release()
        _libc.umount2(self.folder.encode(), 2)  # MNT_DETACH: also while a reader still holds it
        os.close(self._fd)

    def path(self, name):
        return os.path.join(self.folder, name)

    def release(self):
        self._held.set()

    def reads_waiting(self):
        with self._lock:
            return self._waiting

    # The protocol -------------------------------------------------------------------------------

    def _reply(self, unique, error=0, body=b""):
        try:
            os.write(self._fd, OUT_HEADER.pack(OUT_HEADER.size + len(body), -error, unique) + body)
        except OSError:
            pass  # the request was interrupted, or the file system is gone

    def _attr(self, node):
        if node == ROOT:
            mode, size, links = stat.S_IFDIR | 0o755, 0, 2
        else:
            mode, size, links = stat.S_IFREG | 0o644, len(self.files[self.names[node - 2]]), 1
        return ATTR.pack(node, size, (size + 511) // 512, 0, 0, 0, 0, 0, 0, mode, links,
                         os.getuid(), os.getgid(), 0, 4096, 0)

    def _serve(self):
        while True:
            try:
                request = os.read(self._fd, 1 << 20 | 4096)
            except OSError as e:
                if e.errno in (errno.EINTR, errno.EAGAIN, errno.ENOENT):
                    continue
                return  # unmounted
            length, opcode, unique, node, _, _, _, _ = IN_HEADER.unpack_from(request)
            body = request[IN_HEADER.size:length]
            if opcode in NO_REPLY:
                continue
            if opcode == READ:
                threading.Thread(target=self._read, args=(unique, node, body),
                                 daemon=True).start()
                continue
            self._answer(opcode, unique, node, body)

    def _answer(self, opcode, unique, node, body):
        if opcode == INIT:
            major, minor = struct.unpack_from("<II", body)
            self._reply(unique, body=struct.pack("<IIIIHHIIHHI7I", 7, min(minor, 31), 1 << 17,
                                                 0, 16, 12, 1 << 17, 1, 0, 0, 0, *[0] * 7))
        elif opcode == LOOKUP:
            name = body.split(b"\0")[0].decode()
            if node != ROOT or name not in self.files:
                self._reply(unique, errno.ENOENT)
            else:
                child = self.names.index(name) + 2
                self._reply(unique, body=struct.pack("<QQQQII", child, 0, 1, 1, 0, 0) +
                            self._attr(child))
        elif opcode == GETATTR:
            self._reply(unique, body=struct.pack("<QII", 1, 0, 0) + self._attr(node))
        elif opcode in (OPEN, OPENDIR):
            self._reply(unique, body=struct.pack("<QII", 0, DIRECT_IO if opcode == OPEN else 0,
                                                 0))
        elif opcode == READDIR:
            offset, size = struct.unpack_from("<QQI", body)[1:]
            entries = [(ROOT, ".", 4), (ROOT, "..", 4)] + [
                (i + 2, n, 8) for i, n in enumerate(self.names)]
            out = b""
            for index in range(offset, len(entries)):
                ino, name, kind = entries[index]
                raw = name.encode()
                entry = struct.pack("<QQII", ino, index + 1, len(raw), kind) + raw
                entry += bytes(-len(entry) % 8)
                if len(out) + len(entry) > size:
                    break
                out += entry
            self._reply(unique, body=out)
        elif opcode == STATFS:
            self._reply(unique, body=struct.pack("<5Q4I6I", 1 << 20, 1 << 19, 1 << 19, 100, 50,
                                                 4096, 255, 4096, 0, *[0] * 6))
        elif opcode in (RELEASE, RELEASEDIR, FLUSH, ACCESS, DESTROY):
            self._reply(unique)
        else:
            self._reply(unique, errno.ENOSYS)

    def _read(self, unique, node, body):
        _, offset, size = struct.unpack_from("<QQI", body)
        with self._lock:
            self._waiting += 1
        self._held.wait()
        with self._lock:
            self._waiting -= 1
        data = self.files[self.names[node - 2]] if node >= 2 else b""
        self._reply(unique, body=data[offset:offset + size])
