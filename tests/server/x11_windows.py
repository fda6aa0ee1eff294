#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Looks at and closes a program's top-level windows on the test display, as a user would.
# Runs with Debian's python3, which has python3-xlib.
#   x11_windows.py list PID    one line per window of that process:
#                              "<id> <viewable 0|1> <width>x<height> <title>"
#   x11_windows.py close ID    asks the window to close (WM_DELETE_WINDOW), like its close button
#   x11_windows.py state ID    "active=<0|1> skip_taskbar=<0|1> type=<names>": whether the window
#                              manager gave it the focus, keeps it out of the taskbar, and its type
import sys

from Xlib import X, display, protocol


def windows_of(dpy, pid):
    wm_pid = dpy.intern_atom("_NET_WM_PID")
    net_name = dpy.intern_atom("_NET_WM_NAME")
    utf8 = dpy.intern_atom("UTF8_STRING")
    found = []
    pending = [dpy.screen().root]
    while pending:
        window = pending.pop()
        try:
            children = window.query_tree().children
        except Exception:
            continue
        for child in children:
            pending.append(child)
            try:
                owner = child.get_full_property(wm_pid, X.AnyPropertyType)
                if not owner or owner.value[0] != pid:
                    continue
                title = child.get_full_property(net_name, utf8)
                name = title.value.decode("utf-8", "replace") if title else ""
                geometry = child.get_geometry()
                viewable = child.get_attributes().map_state == X.IsViewable
                found.append((child.id, viewable, geometry.width, geometry.height, name))
            except Exception:
                continue
    return found


def close(dpy, window_id):
    window = dpy.create_resource_object("window", window_id)
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    delete = dpy.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    # A round trip, not a flush: this process ends right after, and a request only written to the
    # connection was at times dropped with it, so the window never heard of the close.
    dpy.sync()


def state(dpy, window_id):
    window = dpy.create_resource_object("window", window_id)
    root = dpy.screen().root
    active = root.get_full_property(dpy.intern_atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
    is_active = bool(active) and len(active.value) > 0 and active.value[0] == window_id
    states = window.get_full_property(dpy.intern_atom("_NET_WM_STATE"), X.AnyPropertyType)
    names = [dpy.get_atom_name(atom) for atom in (states.value if states else [])]
    types = window.get_full_property(dpy.intern_atom("_NET_WM_WINDOW_TYPE"), X.AnyPropertyType)
    type_names = [dpy.get_atom_name(atom) for atom in (types.value if types else [])]
    skip = "_NET_WM_STATE_SKIP_TASKBAR" in names
    print(f"active={int(is_active)} skip_taskbar={int(skip)} type={','.join(type_names) or '-'}")


def main():
    dpy = display.Display()
    if sys.argv[1] == "list":
        for window_id, viewable, width, height, name in windows_of(dpy, int(sys.argv[2])):
            print(f"{window_id} {int(viewable)} {width}x{height} {name}")
    elif sys.argv[1] == "close":
        close(dpy, int(sys.argv[2]))
    elif sys.argv[1] == "state":
        state(dpy, int(sys.argv[2]))
    else:
        sys.exit("usage: x11_windows.py list PID | close ID | state ID")


if __name__ == "__main__":
    main()
