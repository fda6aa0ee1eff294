// SPDX-License-Identifier: MIT
// Test resource: a program that does nothing until it is ended. Tests copy it under image names
// of their own, so that ending processes by name touches nothing else.
#include <windows.h>

int main() {
    ::Sleep(10 * 60 * 1000);  // a bound, so that a test that dies early leaves nothing behind for long
    return 0;
}
