#pragma once

// Turns Qt's failure to open the display into one clear line and exit code 1.
//
// Without a display (no X server or Wayland compositor to connect to, or none
// named at all) Qt cannot start any platform plugin; it prints several lines
// about plugins and aborts. While an object of this class lives, that failure
// ends the program with "PROGRAM: cannot open the display ..." on standard
// error and exit code 1 instead. Every other message Qt writes meanwhile is
// held back and passed on when the object goes, so a start that succeeds
// shows the same messages as before.
//
// Made on the stack just before the application object, gone right after it.
class NoDisplayExit
{
public:
    explicit NoDisplayExit(const char* program);
    ~NoDisplayExit();
    NoDisplayExit(const NoDisplayExit&) = delete;
    NoDisplayExit& operator=(const NoDisplayExit&) = delete;
};
