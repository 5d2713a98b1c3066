; NEXADIAL.COM: dials DOSBox's emulated modem on COM1 to nexaverse's relay, so that the
; game starts on a connected line whose carrier (DCD) drops when the caller hangs up.
; Build: nasm -f bin -o NEXADIAL.COM nexadial.asm
;
; Command line:  NEXADIAL ADDRESS [ECHO]
;   ADDRESS  where to dial, as the modem's ATDT takes it: 127.0.0.1:PORT (1 to 64 of
;            digits, letters, '.', ':' and '-').
;   ECHO     (any case) the sysop's self-test: once connected, every byte received is
;            sent back unchanged until DCD drops.
;                NEXADIAL WAIT FILE
;   WAIT     (any case) touches no port: waits, a BIOS tick at a time and for as long as it
;            takes, until FILE (a DOS path of 1 to 64 characters) can be opened. nexaverse
;            starts DOSBox while nexin runs and makes FILE once the game's files are whole;
;            DOSBox opens a name it has not listed yet straight from the host, where a
;            directory search or IF EXIST would go by the folder's listing cached at mount.
;
; What it does on COM1 (8250/16550 at 3F8h, polled, no interrupt taken):
;   raises DTR and RTS (and OUT2) and sets 115200 baud 8N1 (the game sets its own later);
;   sends  "ATE0Q1S2=256" CR   no echo, no result texts, and an escape character no byte
;                              can match, so the game's "+++" stays data;
;   sends  "ATDT" ADDRESS CR;
;   waits for DCD, at most 10 s of BIOS ticks, reading away what arrives;
;   reads away what the modem sent: the echo of the first command (E0 takes effect at its
;   CR), up to and with that CR, or until the line has been quiet for 2 ticks, at most a
;   second. What comes after the CR is the far end's (Q1: the modem sends no result
;   text), so a caller's keys typed during the dial stay for the game.
; A line whose DCD is already up is connected: nothing is sent into it or read from it.
; DTR stays raised on the way out: DOSBox's modem hangs up when DTR drops, and the game
; takes the port over as it is.
;
; Errorlevel: 0 connected (ECHO: connected, then DCD dropped; WAIT: FILE is there), 1 no
; DCD within 10 s, 2 bad arguments. A failure prints one line on the DOS screen.

bits 16
org 100h

COM1       equ 3F8h
RBR        equ COM1+0            ; receive buffer / transmit holding / divisor low
IER        equ COM1+1            ; interrupt enable / divisor high
FCR        equ COM1+2
LCR        equ COM1+3
MCR        equ COM1+4
LSR        equ COM1+5
MSR        equ COM1+6
LSR_DATA   equ 01h
LSR_THRE   equ 20h
MSR_DCD    equ 80h
ADDRESS_LIMIT equ 64             ; "ATDT" and the address within the modem's 99 characters
DCD_WAIT_TICKS equ 182           ; 10 s of 18.2 Hz BIOS ticks
QUIET_TICKS equ 2                ; the modem's echo comes at once; 2 ticks of nothing is the end
DRAIN_LIMIT_TICKS equ 18         ; a caller typing ahead cannot hold the dial longer
SEND_WAIT_TICKS equ 18           ; a transmitter that never empties must not hold it either

start:
        cld
        call parse_arguments
        jnc .arguments_good
        mov dx, text_usage
        mov al, 2
        jmp fail
.arguments_good:
        cmp byte [wait_mode], 0
        jne wait_for_file
        call open_port
        call carrier
        jnz .ready                       ; already connected: dialling would send data
        mov si, text_setup
        call send_text
        mov si, text_dial
        call send_text
        mov si, address
        call send_text
        mov al, 0Dh
        call send_byte

        call read_ticks
        mov [started_at], ax
.wait_for_carrier:
        call take_byte                   ; the echo, before the connection or after it
        jc .look_at_carrier
        cmp al, 0Dh
        jne .look_at_carrier
        mov byte [echo_ended], 1
.look_at_carrier:
        call carrier
        jnz .connected
        call read_ticks
        sub ax, [started_at]
        cmp ax, DCD_WAIT_TICKS
        jb .wait_for_carrier
        mov dx, text_no_carrier
        mov al, 1
        jmp fail

.connected:
        call read_away
.ready:
        cmp byte [echo], 0
        je .done
.echo:
        call take_byte
        jc .echo_carrier
        call send_byte
.echo_carrier:
        call carrier
        jnz .echo
.done:
        mov ax, 4C00h
        int 21h

; Until the file at `mark` opens. The hlt sleeps until the next interrupt, the timer's at
; the latest, so the emulator idles meanwhile.
wait_for_file:
        mov ax, 3D00h                    ; open, read only
        mov dx, mark
        int 21h
        jnc .there
        sti
        hlt
        jmp wait_for_file
.there:
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h

; dx: the '$'-ended line, al: the errorlevel.
fail:
        push ax
        mov ah, 09h
        int 21h
        pop ax
        mov ah, 4Ch
        int 21h

; --- command line -------------------------------------------------------------------

; The DOS command tail at 81h, ended by CR: WAIT and the file, copied zero-ended to
; `mark`; or the address, copied zero-ended to `address`, then an optional ECHO. Carry set
; when the file or address is missing or too long, the address holds a character the
; modem's dial string must not, or another word follows.
parse_arguments:
        mov si, 81h
        call skip_blanks
        mov di, text_wait_word
        call match_word
        jc .dial
        mov byte [wait_mode], 1
        call skip_blanks
        mov di, mark
        xor cx, cx
.mark:
        mov al, [si]
        cmp al, ' '
        jbe .mark_end                    ; a blank, a tab or the CR
        cmp cx, ADDRESS_LIMIT
        jae .bad
        stosb
        inc si
        inc cx
        jmp .mark
.mark_end:
        jcxz .bad
        mov byte [di], 0
        jmp .last_word
.dial:
        mov di, address
        xor cx, cx
.address:
        mov al, [si]
        call is_address_character
        jc .address_end
        cmp cx, ADDRESS_LIMIT
        jae .bad
        stosb
        inc si
        inc cx
        jmp .address
.address_end:
        jcxz .bad
        mov byte [di], 0
        call end_of_word
        jc .bad
        call skip_blanks
        cmp byte [si], 0Dh
        je .good
        mov di, text_echo_word
        call match_word
        jc .bad
        mov byte [echo], 1
.last_word:
        call skip_blanks
        cmp byte [si], 0Dh
        jne .bad
.good:
        clc
        ret
.bad:
        stc
        ret

; si: a word, di: an upper-case zero-ended name. Carry clear and si past the word when the
; word is that name in any case; otherwise carry set and si unchanged.
match_word:
        push si
.compare:
        mov ah, [di]
        or ah, ah
        jz .end_of_name
        mov al, [si]
        cmp al, 'a'
        jb .case_done
        cmp al, 'z'
        ja .case_done
        sub al, 20h
.case_done:
        cmp al, ah
        jne .no
        inc si
        inc di
        jmp .compare
.end_of_name:
        call end_of_word
        jc .no
        add sp, 2
        clc
        ret
.no:
        pop si
        stc
        ret

; al: a character. Carry clear for a digit, a letter, '.', ':' or '-'.
is_address_character:
        cmp al, '.'
        je .yes
        cmp al, ':'
        je .yes
        cmp al, '-'
        je .yes
        cmp al, '0'
        jb .no
        cmp al, '9'
        jbe .yes
        push ax
        or al, 20h
        cmp al, 'a'
        jb .no_pop
        cmp al, 'z'
        ja .no_pop
        pop ax
.yes:
        clc
        ret
.no_pop:
        pop ax
.no:
        stc
        ret

; si at the character after a word: carry clear when it is a blank or the end.
end_of_word:
        mov al, [si]
        cmp al, ' '
        je .yes
        cmp al, 9
        je .yes
        cmp al, 0Dh
        je .yes
        stc
        ret
.yes:
        clc
        ret

skip_blanks:
        cmp byte [si], ' '
        je .next
        cmp byte [si], 9
        jne .done
.next:
        inc si
        jmp skip_blanks
.done:
        ret

; --- the port -----------------------------------------------------------------------

open_port:
        mov dx, IER
        xor al, al
        out dx, al
        mov dx, LCR
        mov al, 80h                      ; divisor latch
        out dx, al
        mov dx, RBR
        mov al, 1                        ; 115200 baud
        out dx, al
        mov dx, IER
        xor al, al
        out dx, al
        mov dx, LCR
        mov al, 03h                      ; 8N1
        out dx, al
        mov dx, FCR
        mov al, 07h                      ; FIFOs on and cleared
        out dx, al
        mov dx, MCR
        mov al, 0Bh                      ; DTR, RTS, OUT2
        out dx, al
        ret

; Zero flag clear while DCD is up.
carrier:
        mov dx, MSR
        in al, dx
        test al, MSR_DCD
        ret

; al: the byte received, carry clear; carry set when none is waiting.
take_byte:
        mov dx, LSR
        in al, dx
        test al, LSR_DATA
        jz .none
        mov dx, RBR
        in al, dx
        clc
        ret
.none:
        stc
        ret

; Until the CR that ends the modem's echo (unless the wait for DCD took it), or nothing
; has arrived for QUIET_TICKS, at most DRAIN_LIMIT_TICKS in all.
read_away:
        cmp byte [echo_ended], 0
        jne .done
        call read_ticks
        mov [started_at], ax
        mov bx, ax                       ; when the last byte came
.look:
        call read_ticks
        mov cx, ax
        sub ax, [started_at]
        cmp ax, DRAIN_LIMIT_TICKS
        jae .done
        call take_byte
        jc .nothing
        cmp al, 0Dh
        je .done
        mov bx, cx
        jmp .look
.nothing:
        mov ax, cx
        sub ax, bx
        cmp ax, QUIET_TICKS
        jb .look
.done:
        ret

; al: byte. Waits for the transmit holding register, at most SEND_WAIT_TICKS.
send_byte:
        push ax
        call read_ticks
        mov bx, ax
.wait:
        mov dx, LSR
        in al, dx
        test al, LSR_THRE
        jnz .send
        call read_ticks
        sub ax, bx
        cmp ax, SEND_WAIT_TICKS
        jb .wait
.send:
        pop ax
        mov dx, RBR
        out dx, al
        ret

; si: zero-ended text.
send_text:
        lodsb
        or al, al
        jz .done
        push si
        call send_byte
        pop si
        jmp send_text
.done:
        ret

; ax: the low word of the BIOS tick count (18.2 Hz) at 0000:046C.
read_ticks:
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [46Ch]
        pop ds
        ret

; --- data ---------------------------------------------------------------------------

text_setup      db 'ATE0Q1S2=256', 13, 0
text_dial       db 'ATDT', 0
text_echo_word  db 'ECHO', 0
text_wait_word  db 'WAIT', 0
text_usage      db 'NEXADIAL: usage NEXADIAL 127.0.0.1:PORT [ECHO] or NEXADIAL WAIT FILE', 13, 10, '$'
text_no_carrier db 'NEXADIAL: no carrier within 10 s', 13, 10, '$'
echo            db 0
wait_mode       db 0
echo_ended      db 0                     ; the CR of the modem's echo has been read

section .bss
started_at      resw 1
address         resb ADDRESS_LIMIT + 1
mark            resb ADDRESS_LIMIT + 1
