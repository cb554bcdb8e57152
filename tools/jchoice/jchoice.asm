; JCHOICE.EXE: the CHOICE command for the converted games' batch files, which also takes the
; joystick's buttons 1 and 2 as the first and second choice.
;
;   JCHOICE [/C[:]keys] [/N] [/S] [/T[:]c,nn] [text]
;
;   /C[:]keys   the keys the user may press (YN when not given)
;   /N          print only the text, not the "[Y,N]?" after it
;   /S          keys are case-sensitive (otherwise letters match either case)
;   /T[:]c,nn   choose c by itself after nn seconds (0-99)
;   text        the prompt; the rest of the command line after the switches, one pair of
;               surrounding double quotes is dropped
;
; Prints "text[Y,N]?", waits, echoes the chosen key and ends with ERRORLEVEL set to the key's
; position in keys (1 for the first). Ctrl-C or Ctrl-Break ends it with ERRORLEVEL 0, a command
; line it does not understand with a message and ERRORLEVEL 255 (so does /?).
;
; The image is a flat .COM program. DOS chooses how to load a program by its first two bytes
; ("MZ" or "ZM" for a relocatable program), not by its extension, so it runs under the name
; JCHOICE.EXE as well.
;
; The keyboard is polled through the BIOS (int 16h) so that the timeout and the joystick are
; watched while waiting. The timeout counts ticks of the BIOS timer (0040:006Ch, about 18.2 a
; second). The buttons are read through int 15h AH=84h; where that call fails (carry set, as in
; DOSBox without an emulated joystick) the joystick is left alone. A button counts only once it has
; been seen released, so a button still held from the menu that started the game picks nothing.

        cpu     8086
        org     100h

MAX_KEYS        equ     64
BUTTON_1        equ     10h             ; joystick A, button 1 (int 15h/84h AL bit 4, 0 = pressed)
BUTTON_2        equ     20h             ; joystick A, button 2 (bit 5)

start:
        cld
        mov     si, 81h                 ; command tail in the PSP
        mov     bl, [80h]
        xor     bh, bh
        cmp     bx, 126
        jbe     .terminate
        mov     bx, 126
.terminate:
        mov     byte [si+bx], 0Dh       ; make sure a CR ends it

; ---------------------------------------------------------------- command line

next_switch:
        call    skip_blanks
        cmp     al, '/'
        jne     take_text
        inc     si
        lodsb
        cmp     al, 0Dh                 ; a lone "/" at the end
        je      error_switch
        mov     [bad_switch_char], al
        call    upcase
        cmp     al, 'C'
        je      switch_c
        cmp     al, 'N'
        je      switch_n
        cmp     al, 'S'
        je      switch_s
        cmp     al, 'T'
        je      switch_t
        cmp     al, '?'
        jne     error_switch
        mov     dx, help_text
        mov     ah, 09h
        int     21h
        mov     dx, usage_text
        int     21h
        mov     dx, switches_text
        jmp     fail

switch_n:
        mov     byte [show_keys], 0
        jmp     short end_of_switch

switch_s:
        mov     byte [case_sensitive], 1

end_of_switch:
        mov     al, [si]
        call    is_separator
        jne     .bad
        jmp     next_switch
.bad:
        jmp     error_switch

switch_c:
        cmp     byte [si], ':'
        jne     .keys
        inc     si
.keys:
        mov     di, keys
        xor     cx, cx
.key:
        mov     al, [si]
        call    is_separator
        je      .keys_done
        cmp     cx, MAX_KEYS
        jae     .bad
        movsb
        inc     cx
        jmp     short .key
.keys_done:
        jcxz    .bad
        mov     [key_count], cx
        jmp     next_switch
.bad:
        jmp     error_keys

switch_t:
        cmp     byte [si], ':'
        jne     .choice
        inc     si
.choice:
        lodsb
        call    is_separator
        je      error_timeout
        mov     [default_key], al
        lodsb
        cmp     al, ','
        jne     error_timeout
        lodsb
        call    digit_value
        jc      error_timeout
        mov     ah, 0
        mov     dx, ax                  ; seconds so far
        mov     al, [si]
        call    digit_value
        jc      .seconds_done
        inc     si
        mov     cl, al
        mov     al, 10
        mul     dl                      ; AX = 10 * first digit
        add     al, cl
        mov     dl, al
.seconds_done:
        mov     al, [si]                ; nothing may follow the seconds
        call    is_separator
        jne     error_timeout
        mov     ax, 182                 ; ticks = seconds * 18.2, rounded
        mul     dx
        add     ax, 5
        mov     bx, 10
        xor     dx, dx
        div     bx
        mov     [timeout_ticks], ax
        mov     byte [has_timeout], 1
        jmp     next_switch

take_text:
        cmp     al, '"'
        jne     .plain
        inc     si
        mov     [text_start], si
.quoted:
        lodsb
        cmp     al, 0Dh
        je      .quoted_end
        cmp     al, '"'
        jne     .quoted
.quoted_end:
        dec     si
        jmp     short .measure
.plain:
        mov     [text_start], si
.to_end:
        lodsb
        cmp     al, 0Dh
        jne     .to_end
        dec     si
.measure:
        sub     si, [text_start]
        mov     [text_length], si

; ---------------------------------------------------------------- checks

        cmp     byte [case_sensitive], 0
        jne     .find_default
        mov     si, keys
        mov     cx, [key_count]
.fold:
        mov     al, [si]
        call    upcase
        mov     [si], al
        inc     si
        loop    .fold
        mov     al, [default_key]
        call    upcase
        mov     [default_key], al

.find_default:
        cmp     byte [has_timeout], 0
        je      prompt
        mov     al, [default_key]
        call    find_key
        jc      error_timeout
        mov     [default_index], bx

; ---------------------------------------------------------------- prompt

prompt:
        mov     si, [text_start]
        mov     cx, [text_length]
        jcxz    .keys
.text:
        lodsb
        call    put_char
        loop    .text
.keys:
        cmp     byte [show_keys], 0
        je      wait_setup
        mov     al, '['
        mov     si, keys
        mov     cx, [key_count]
.key:
        call    put_char
        lodsb
        call    put_char
        mov     al, ','
        loop    .key
        mov     al, ']'
        call    put_char
        mov     al, '?'
        call    put_char

; ---------------------------------------------------------------- waiting

wait_setup:
        stc                             ; a BIOS without the call may return flags untouched
        mov     ah, 84h
        xor     dx, dx                  ; read the buttons
        int     15h
        jc      .no_joystick
        mov     byte [joystick], 1
        and     al, BUTTON_1 | BUTTON_2
        mov     [armed], al             ; the buttons that are up now
.no_joystick:
        call    read_tick
        mov     [last_tick], ax

wait_loop:
        mov     ah, 01h                 ; keystroke waiting?
        int     16h
        jz      .joystick
        mov     ah, 00h
        int     16h
        cmp     al, 03h                 ; Ctrl-C
        je      break
        test    ax, ax                  ; Ctrl-Break leaves 0000h
        jz      break
        test    al, al                  ; function and cursor keys
        jz      .wrong_key
        cmp     byte [case_sensitive], 0
        jne     .search
        call    upcase
.search:
        call    find_key
        jnc     chosen
.wrong_key:
        mov     dl, 07h
        mov     ah, 02h
        int     21h
        jmp     short wait_loop

.joystick:
        cmp     byte [joystick], 0
        je      .timeout
        stc
        mov     ah, 84h
        xor     dx, dx
        int     15h
        jc      .timeout
        not     al
        and     al, BUTTON_1 | BUTTON_2 ; pressed buttons
        mov     ah, al
        not     ah
        and     ah, BUTTON_1 | BUTTON_2
        or      [armed], ah             ; released buttons count from now on
        and     al, [armed]
        xor     bx, bx
        test    al, BUTTON_1
        jnz     chosen
        inc     bx
        test    al, BUTTON_2
        jz      .timeout
        cmp     [key_count], bx         ; button 2 needs a second key
        ja      chosen

.timeout:
        cmp     byte [has_timeout], 0
        je      .idle
        call    read_tick
        mov     dx, ax
        sub     dx, [last_tick]
        mov     [last_tick], ax
        cmp     dx, 8000h               ; the counter went back to 0 at midnight
        jb      .count
        mov     dx, 1
.count:
        add     [elapsed_ticks], dx
        mov     ax, [elapsed_ticks]
        cmp     ax, [timeout_ticks]
        jb      .idle
        mov     bx, [default_index]
        jmp     short chosen

.idle:
        mov     ax, 1680h               ; give up the time slice under a multitasker
        int     2Fh
        jmp     wait_loop

; BX = index of the chosen key.
chosen:
        mov     al, [keys+bx]
        call    put_char
        call    put_newline
        mov     al, bl
        inc     al
        jmp     short exit

break:
        mov     al, '^'
        call    put_char
        mov     al, 'C'
        call    put_char
        call    put_newline
        mov     al, 0

exit:
        mov     ah, 4Ch
        int     21h

; ---------------------------------------------------------------- errors

error_switch:
        mov     dx, bad_switch_text
        jmp     short fail_with_usage
error_keys:
        mov     dx, bad_keys_text
        jmp     short fail_with_usage
error_timeout:
        mov     dx, bad_timeout_text
fail_with_usage:
        mov     ah, 09h
        int     21h
        mov     dx, usage_text
fail:
        mov     ah, 09h
        int     21h
        mov     al, 255
        jmp     short exit

; ---------------------------------------------------------------- helpers

; Skips blanks at SI; AL = the first other character, SI points at it.
skip_blanks:
        lodsb
        cmp     al, ' '
        je      skip_blanks
        cmp     al, 09h
        je      skip_blanks
        dec     si
        ret

; ZF set when AL ends a switch: a blank, the end of the line or the next switch.
is_separator:
        cmp     al, ' '
        je      .done
        cmp     al, 09h
        je      .done
        cmp     al, 0Dh
        je      .done
        cmp     al, '/'
.done:
        ret

; AL = value of the decimal digit in AL, carry set when it is none.
digit_value:
        sub     al, '0'
        cmp     al, 10
        cmc
        ret

; Upper case of an ASCII letter in AL.
upcase:
        cmp     al, 'a'
        jb      .done
        cmp     al, 'z'
        ja      .done
        sub     al, 'a' - 'A'
.done:
        ret

; BX = index of AL among the keys, carry set when it is none of them.
find_key:
        xor     bx, bx
.next:
        cmp     bx, [key_count]
        jae     .missing
        cmp     al, [keys+bx]
        je      .found
        inc     bx
        jmp     short .next
.missing:
        stc
        ret
.found:
        clc
        ret

; AX = low word of the BIOS tick counter.
read_tick:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        ret

; Writes AL to standard output.
put_char:
        push    ax
        push    dx
        mov     dl, al
        mov     ah, 02h
        int     21h
        pop     dx
        pop     ax
        ret

put_newline:
        mov     al, 0Dh
        call    put_char
        mov     al, 0Ah
        jmp     put_char

; ---------------------------------------------------------------- data

bad_switch_text db      "JCHOICE: invalid switch /"
bad_switch_char db      "?", 13, 10, "$"
bad_keys_text   db      "JCHOICE: /C needs 1 to 64 keys", 13, 10, "$"
bad_timeout_text db     "JCHOICE: /T needs c,nn: c one of the keys, nn seconds (0-99)", 13, 10, "$"
help_text       db      "Waits for a key, or joystick button 1 or 2 for the first or second key,", 13, 10
                db      "and sets ERRORLEVEL to the key's position.", 13, 10, 13, 10, "$"
usage_text      db      "JCHOICE [/C[:]keys] [/N] [/S] [/T[:]c,nn] [text]", 13, 10, "$"
switches_text   db      13, 10
                db      "  /C[:]keys  the keys to choose from (YN when not given)", 13, 10
                db      "  /N         do not show the keys and ? after the text", 13, 10
                db      "  /S         keys are case-sensitive", 13, 10
                db      "  /T[:]c,nn  choose c after nn seconds (0-99)", 13, 10
                db      "  text       the prompt", 13, 10, "$"

show_keys       db      1
case_sensitive  db      0
has_timeout     db      0
joystick        db      0
armed           db      0
default_key     db      0
key_count       dw      2
keys            db      "YN"
                times MAX_KEYS - ($ - keys) db 0
text_start      dw      0
text_length     dw      0
default_index   dw      0
timeout_ticks   dw      0
elapsed_ticks   dw      0
last_tick       dw      0
