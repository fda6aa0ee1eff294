#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# What a user would see of one top-level window on the test display. Debian's python3, python3-xlib.
#   window_probe.py class ID    the window's WM_CLASS: "<instance> <class>"
#   window_probe.py header ID   how many pixels of the window's top 200 rows have the demo
#                               interface's header colour (the dark blue its gradient starts with)
import sys

from Xlib import X, display


def header_pixels(window):
    geometry = window.get_geometry()
    width, height = geometry.width, min(geometry.height, 200)
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    step = len(data) // (width * height)  # 4 bytes a pixel: blue, green, red, unused
    count = 0
    for offset in range(0, width * height * step, step):
        blue, green, red = data[offset], data[offset + 1], data[offset + 2]
        # #1e3c72 -> #2a5298: blue clearly above red and green; neither white, grey nor black.
        if blue >= 100 and red <= 80 and green <= 120 and blue - red >= 50:
            count += 1
    return count


def main():
    dpy = display.Display()
    window = dpy.create_resource_object("window", int(sys.argv[2]))
    if sys.argv[1] == "class":
        instance, klass = window.get_wm_class() or ("", "")
        print(f"{instance} {klass}")
    elif sys.argv[1] == "header":
        print(header_pixels(window))
    else:
        sys.exit("usage: window_probe.py class ID | header ID")


if __name__ == "__main__":
    main()
