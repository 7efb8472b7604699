#!/usr/bin/python3
# A GTK 3 window with one text entry, the GTK counterpart of the tests' Qt line edit: prints
# "window <id>" once it is shown, then "text <text>" on every change. Needs python3-gi and
# gir1.2-gtk-3.0.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, Gtk  # noqa: E402,F401  (GdkX11 gives get_xid)


def changed(entry):
    print("text " + entry.get_text(), flush=True)


def shown(window):
    print("window %d" % window.get_window().get_xid(), flush=True)


window = Gtk.Window(title="gtk entry")
window.set_default_size(300, 40)
entry = Gtk.Entry()
entry.connect("changed", changed)
window.add(entry)
window.connect("map-event", lambda w, e: shown(w))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
sys.exit(0)
