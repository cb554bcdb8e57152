; COLORS.COM: sample game with a DATA folder.

%define PROGRAM_NAME "COLORS"
%define BANNER "Color Bars 1.0 - COLORS.COM is running."

%include "runok.inc"
