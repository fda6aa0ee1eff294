#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the CSP hash source of an HTML page's one inline script, computed independently of the
page generator (regular expression + hashlib), for the tests to compare against."""
import base64
import hashlib
import re
import sys

# The browser's parser turns CR LF and lone CR into LF before the script text is hashed.
html = open(sys.argv[1], "rb").read().decode("utf-8").replace("\r\n", "\n").replace("\r", "\n")
scripts = re.findall(r"<script(?![^>]*\bsrc\s*=)[^>]*>(.*?)</script\s*>", html, re.DOTALL | re.IGNORECASE)
if len(scripts) != 1:
    sys.exit(f"expected one inline script, found {len(scripts)}")
digest = hashlib.sha256(scripts[0].encode("utf-8")).digest()
print("sha256-" + base64.b64encode(digest).decode("ascii"))
