; QUEST.COM: the game of "Floppy Quest", started from its floppy image in drive A:.

%define PROGRAM_NAME "QUEST"
%define BANNER "Floppy Quest: QUEST.COM is running from the floppy."

%include "runok.inc"
