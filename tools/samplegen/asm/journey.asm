; JOURNEY.COM: sample game with long file names beside it.

%define PROGRAM_NAME "JOURNEY"
%define BANNER "The Longest Journey Home - JOURNEY.COM is running."

%include "runok.inc"
