; SETUP.COM: the sound setup program of "Setup Me". The collection ships it as SETUP.EXE: DOS
; looks at the first two bytes, not at the extension, and runs it as a .COM image.

%define PROGRAM_NAME "SETUP"
%define BANNER "Sound setup: Sound Blaster 16 at A220 I7 D1 H5."

%include "runok.inc"
