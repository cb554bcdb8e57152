; PATCHME.COM: sample game that gets an update archive.

%define PROGRAM_NAME "PATCHME"
%define BANNER "Patch Me - PATCHME.COM is running."

%include "runok.inc"
