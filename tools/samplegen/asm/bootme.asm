; BOOTME.BIN: the boot sector of the "Boot Me" floppy. It carries the BIOS parameter block of an
; empty 1.44 MB FAT12 floppy, prints a line through the video BIOS and halts.

        cpu     8086
        org     7C00h

        jmp     short start
        nop
        db      "ZUBBOOT "              ; OEM name
        dw      512                     ; bytes per sector
        db      1                       ; sectors per cluster
        dw      1                       ; reserved sectors
        db      2                       ; FATs
        dw      224                     ; root directory entries
        dw      2880                    ; sectors
        db      0F0h                    ; media descriptor
        dw      9                       ; sectors per FAT
        dw      18                      ; sectors per track
        dw      2                       ; heads
        dd      0                       ; hidden sectors
        dd      0                       ; sectors (32-bit)
        db      0                       ; drive number
        db      0
        db      29h                     ; extended boot signature
        dd      19940601h               ; volume serial number
        db      "BOOT ME    "           ; volume label
        db      "FAT12   "

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        cld
        mov     si, message
.next:
        lodsb
        or      al, al
        jz      .halt
        mov     ah, 0Eh                 ; teletype output
        mov     bx, 0007h
        int     10h
        jmp     .next
.halt:
        cli
        hlt
        jmp     .halt

message db      "Boot Me: the boot disk started. BOOTME", 13, 10, 0

        times   510 - ($ - $$) db 0
        dw      0AA55h
