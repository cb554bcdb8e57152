; CRYSTAL.COM: sample game started from the CD drive.

%define PROGRAM_NAME "CRYSTAL"
%define BANNER "Crystal Disc - CRYSTAL.COM is running from the CD."

%include "runok.inc"
