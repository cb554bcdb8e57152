; HELLO.COM: the smallest sample game.

%define PROGRAM_NAME "HELLO"
%define BANNER "Hello, World! HELLO.COM is running."

%include "runok.inc"
