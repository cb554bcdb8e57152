; TOOLS.COM: sample game with install and exception batch files.

%define PROGRAM_NAME "TOOLS"
%define BANNER "Tool Box - TOOLS.COM is running."

%include "runok.inc"
