; SETUPME.COM: the game of "Setup Me", which ships with a sound setup program.

%define PROGRAM_NAME "SETUPME"
%define BANNER "Setup Me: SETUPME.COM is running."

%include "runok.inc"
