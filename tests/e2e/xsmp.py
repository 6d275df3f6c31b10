"""A minimal X session manager (XSMP over ICE, through libSM and libICE) for end-to-end tests: it
accepts clients, registers them and records the properties they set (their restart command), asks
them to save as a desktop's logout or "save session" does, cancels a shutdown as a user who
cancels the logout dialog, and tells them to die. Standard library only (ctypes)."""

import ctypes
import ctypes.util
import os
import select
import threading

SM_SAVE_GLOBAL, SM_SAVE_LOCAL, SM_SAVE_BOTH = 0, 1, 2
SM_INTERACT_STYLE_ANY = 2

SmsConn = ctypes.c_void_p
SmPointer = ctypes.c_void_p

REGISTER = ctypes.CFUNCTYPE(ctypes.c_int, SmsConn, SmPointer, ctypes.c_char_p)
INTERACT_REQUEST = ctypes.CFUNCTYPE(None, SmsConn, SmPointer, ctypes.c_int)
INTERACT_DONE = ctypes.CFUNCTYPE(None, SmsConn, SmPointer, ctypes.c_int)
SAVE_REQUEST = ctypes.CFUNCTYPE(None, SmsConn, SmPointer, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                ctypes.c_int, ctypes.c_int)
PHASE2_REQUEST = ctypes.CFUNCTYPE(None, SmsConn, SmPointer)
SAVE_DONE = ctypes.CFUNCTYPE(None, SmsConn, SmPointer, ctypes.c_int)
CLOSE = ctypes.CFUNCTYPE(None, SmsConn, SmPointer, ctypes.c_int, ctypes.c_void_p)
SET_PROPS = ctypes.CFUNCTYPE(None, SmsConn, SmPointer, ctypes.c_int, ctypes.c_void_p)
DELETE_PROPS = ctypes.CFUNCTYPE(None, SmsConn, SmPointer, ctypes.c_int, ctypes.c_void_p)
GET_PROPS = ctypes.CFUNCTYPE(None, SmsConn, SmPointer)
HOST_AUTH = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p)
IO_ERROR = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class SmPropValue(ctypes.Structure):
    _fields_ = [("length", ctypes.c_int), ("value", ctypes.c_void_p)]


class SmProp(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_char_p), ("num_vals", ctypes.c_int),
                ("vals", ctypes.POINTER(SmPropValue))]


def _values(prop):
    """A property's values as bytes (a CARD8 as its one byte)."""
    return [ctypes.string_at(prop.vals[i].value, prop.vals[i].length)
            for i in range(prop.num_vals)]


def _slot(proc):
    return type("Slot", (ctypes.Structure,), {"_fields_": [("callback", proc),
                                                           ("manager_data", SmPointer)]})


class SmsCallbacks(ctypes.Structure):
    _fields_ = [(name, _slot(proc)) for name, proc in (
        ("register_client", REGISTER), ("interact_request", INTERACT_REQUEST),
        ("interact_done", INTERACT_DONE), ("save_yourself_request", SAVE_REQUEST),
        ("save_yourself_phase2_request", PHASE2_REQUEST), ("save_yourself_done", SAVE_DONE),
        ("close_connection", CLOSE), ("set_properties", SET_PROPS),
        ("delete_properties", DELETE_PROPS), ("get_properties", GET_PROPS))]


NEW_CLIENT = ctypes.CFUNCTYPE(ctypes.c_int, SmsConn, SmPointer, ctypes.POINTER(ctypes.c_ulong),
                              ctypes.POINTER(SmsCallbacks), ctypes.POINTER(ctypes.c_char_p))


def available():
    return bool(ctypes.util.find_library("SM") and ctypes.util.find_library("ICE"))


class SessionManager:
    """Runs on a thread of its own; `address` is the value for SESSION_MANAGER."""

    def __init__(self):
        self.sm = ctypes.CDLL(ctypes.util.find_library("SM"))
        self.ice = ctypes.CDLL(ctypes.util.find_library("ICE"))
        for name, res in (("IceComposeNetworkIdList", ctypes.c_char_p),
                          ("IceAcceptConnection", ctypes.c_void_p),
                          ("SmsGenerateClientID", ctypes.c_void_p)):
            getattr(self.ice if name.startswith("Ice") else self.sm, name).restype = res
        self.ice.IceGetListenConnectionNumber.argtypes = [ctypes.c_void_p]
        self.ice.IceAcceptConnection.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        self.ice.IceConnectionNumber.argtypes = [ctypes.c_void_p]
        self.ice.IceConnectionStatus.argtypes = [ctypes.c_void_p]
        self.ice.IceProcessMessages.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        self.ice.IceSetHostBasedAuthProc.argtypes = [ctypes.c_void_p, HOST_AUTH]
        self.sm.SmsRegisterClientReply.argtypes = [SmsConn, ctypes.c_char_p]
        self.sm.SmsSaveYourself.argtypes = [SmsConn, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_int]
        self.sm.SmsGenerateClientID.argtypes = [SmsConn]
        self.sm.SmsDie.argtypes = [SmsConn]
        self.sm.SmsShutdownCancelled.argtypes = [SmsConn]
        self.registered = threading.Event()
        self.closed = threading.Event()
        # What the clients said: the last value list of each property they set, and their
        # answers to the requests to save (True for success), in order.
        self.properties = {}
        self.saves_done = []
        self._save_done = threading.Condition()
        self.clients = []
        self.client_ids = []  # (ID, whether the client asked for it again), in order
        self._keep = []  # ctypes callbacks must outlive every call into the libraries
        self._pending = []
        self._wake_r, self._wake_w = os.pipe()
        self._stop = False

        # A client that goes away is no reason for the manager to exit, as libICE would.
        io_error = IO_ERROR(lambda conn: None)
        self._keep.append(io_error)
        self.ice.IceSetIOErrorHandler(io_error)
        err = ctypes.create_string_buffer(256)
        new_client = NEW_CLIENT(self._new_client)
        # No cookies: every local client is let in, for the protocol and for the connection.
        allow = HOST_AUTH(lambda host: 1)
        self._keep += [new_client, allow]
        if not self.sm.SmsInitialize(b"test", b"1.0", new_client, None, allow, 256, err):
            raise RuntimeError("SmsInitialize: " + err.value.decode())
        count = ctypes.c_int()
        objs = ctypes.POINTER(ctypes.c_void_p)()
        if not self.ice.IceListenForConnections(ctypes.byref(count), ctypes.byref(objs), 256, err):
            raise RuntimeError("IceListenForConnections: " + err.value.decode())
        self.listeners = [objs[i] for i in range(count.value)]
        for obj in self.listeners:
            self.ice.IceSetHostBasedAuthProc(obj, allow)
        self.ice.IceComposeNetworkIdList.argtypes = [ctypes.c_int, ctypes.c_void_p]
        self.address = self.ice.IceComposeNetworkIdList(count, objs).decode()
        self._conns = {}  # fd -> IceConn
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    # Callbacks, on the manager's thread -------------------------------------------------------

    def _new_client(self, sms, data, mask, callbacks, reason):
        cb = callbacks.contents

        def register(conn, _data, previous):
            # A client that the session restarted comes back under its former ID.
            if previous:
                cid = previous
            else:
                cid = ctypes.cast(self.sm.SmsGenerateClientID(conn), ctypes.c_char_p).value
            self.sm.SmsRegisterClientReply(conn, cid)
            self.client_ids.append((cid.decode(), bool(previous)))
            self.clients.append(conn)
            self.registered.set()
            return 1

        def nothing(*_):
            return None

        def close(conn, *_):
            if conn in self.clients:
                self.clients.remove(conn)
            self.closed.set()

        def set_properties(conn, _data, count, props):
            array = ctypes.cast(props, ctypes.POINTER(ctypes.POINTER(SmProp)))
            for i in range(count):
                prop = array[i].contents
                self.properties[prop.name.decode()] = _values(prop)

        def save_done(conn, _data, success):
            with self._save_done:
                self.saves_done.append(bool(success))
                self._save_done.notify_all()

        procs = dict(register_client=REGISTER(register),
                     interact_request=INTERACT_REQUEST(nothing),
                     interact_done=INTERACT_DONE(nothing),
                     save_yourself_request=SAVE_REQUEST(nothing),
                     save_yourself_phase2_request=PHASE2_REQUEST(nothing),
                     save_yourself_done=SAVE_DONE(save_done), close_connection=CLOSE(close),
                     set_properties=SET_PROPS(set_properties),
                     delete_properties=DELETE_PROPS(nothing),
                     get_properties=GET_PROPS(nothing))
        for name, proc in procs.items():
            self._keep.append(proc)
            getattr(cb, name).callback = proc
            getattr(cb, name).manager_data = None
        mask[0] = (1 << 10) - 1
        return 1

    def _run(self):
        listen_fds = {self.ice.IceGetListenConnectionNumber(o): o for o in self.listeners}
        while not self._stop:
            fds = list(listen_fds) + list(self._conns) + [self._wake_r]
            ready, _, _ = select.select(fds, [], [], 0.5)
            for fd in ready:
                if fd == self._wake_r:
                    os.read(fd, 64)
                    while self._pending:
                        self._pending.pop(0)()
                elif fd in listen_fds:
                    status = ctypes.c_int()
                    conn = self.ice.IceAcceptConnection(listen_fds[fd], ctypes.byref(status))
                    if conn and status.value == 0:
                        self._conns[self.ice.IceConnectionNumber(conn)] = conn
                else:
                    if self.ice.IceProcessMessages(self._conns[fd], None, None) != 0:
                        del self._conns[fd]
                        self.closed.set()

    # Requests, from the test's thread ---------------------------------------------------------

    def _call(self, fn):
        self._pending.append(fn)
        os.write(self._wake_w, b"x")

    def save(self, save_type=SM_SAVE_GLOBAL, shutdown=True, timeout=10):
        """A request to save and the client's answer to it, waited for: True for success. What
        GNOME sends before it shows its logout dialog (global, shutdown, interaction allowed),
        and, with shutdown false, what a desktop's "save session" sends."""
        with self._save_done:
            answered = len(self.saves_done)
            for conn in list(self.clients):
                self._call(lambda c=conn: self.sm.SmsSaveYourself(
                    c, save_type, 1 if shutdown else 0, SM_INTERACT_STYLE_ANY, 0))
            if not self._save_done.wait_for(lambda: len(self.saves_done) > answered, timeout):
                raise TimeoutError("the client did not answer the request to save")
            return self.saves_done[answered]

    def cancel_shutdown(self):
        """The user cancelled the logout dialog: the session goes on."""
        for conn in list(self.clients):
            self._call(lambda c=conn: self.sm.SmsShutdownCancelled(c))

    def restart_command(self):
        """The client's RestartCommand as an argument list, or None when it set none."""
        values = self.properties.get("RestartCommand")
        return [v.decode() for v in values] if values is not None else None

    def logout(self):
        """A logout that the user confirms: everything saved, then the end of the session."""
        self.save(SM_SAVE_BOTH, shutdown=True)
        self.die()

    def die(self):
        """What a session manager that does not ask first sends: end now."""
        for conn in list(self.clients):
            self._call(lambda c=conn: self.sm.SmsDie(c))

    def stop(self):
        self._stop = True
        os.write(self._wake_w, b"x")
        self._thread.join(5)
