; TW2002.COM: the end-to-end tests' stand-in for the TW2002 game, run inside DOSBox.
; No TW2002 code or data: it only does to the files and the line what the tests check.
; Build: nasm -f bin -o TW2002.COM tw2002.asm
;
; Command line:  TW2002 RECORD SECTOR [MODE ...] [anything else is ignored]
;   RECORD  TWDATA.DAT record number, counted from 1 (126-byte records), decimal.
;   SECTOR  the sector written into the record on the way out, 0 to 65535, decimal.
;   MODE    words after SECTOR, any case, any order, any of:
;   STUCK   the game of the test "a game that does not exit after the hang-up":
;           carrier loss is ignored and nothing but Q ends the program.
;   DCD     a game that watches DCD alone, as most do: the carrier is DCD, DSR and CTS
;           are not looked at.
;   PLUS    a game that sends the modem escape "+++" between two pauses of 1.3 s (more
;           than a modem's 1 s guard time), so a test can check the line stays data.
;
; On COM1 (8250/16550 at 3F8h, IRQ 4, 115200 baud 8N1), every line ending in CR LF:
;   greeting  "TW2002 stand-in: record R sector S"           (R, S plain decimal)
;             followed by " stuck", " dcd", " plus" for each mode given, in that order;
;   PLUS:     after the greeting a pause, "+++" (no line end), a pause, and
;             "TW2002 stand-in: +++ sent"
;   then every received byte is echoed back unchanged (bytes received during the
;   pauses are echoed after them).
;   On Q or q (echoed first):
;   goodbye   CR LF "TW2002 stand-in: saved record R sector S, goodbye"
;
; Lines appended to twgame.log in the current directory (created when missing):
;   "stand-in saved record R sector S by quit"
;   "stand-in saved record R sector S by carrier loss"
;   "stand-in could not save record R sector S"            (exit code 3)
;   "stand-in gave up record R: no carrier"                (exit code 1)
;   "stand-in bad arguments"                               (exit code 2)
; Saving writes SECTOR little-endian at byte 92 of the record in TWDATA.DAT in the
; current directory, in place; a record past the end of the file is not saved.
; Exit code 0 after a save by quit or by carrier loss.
;
; Carrier: DCD or DSR (DCD mode: DCD alone). Whichever of them are up when the carrier
; is first seen (within 10 s of raising DTR and RTS) must stay up; one of them dropping
; is the carrier loss. DOSBox 0.74's nullmodem with usedtr:1 shows DCD and DSR up before
; it has even connected, keeps DCD up for ever and drops DSR and CTS when the socket
; closes, so there the loss is DSR dropping, and a DCD-mode game never sees it. Its
; emulated modem, dialled by nexaverse's NEXADIAL before the game, has DCD up while
; connected and drops it when the socket closes (DSR stays up): the loss is DCD dropping
; (tests/game/DOSBOX-NOTES.md). DTR stays raised throughout: the modem hangs up when
; DTR drops.

bits 16
org 100h

COM1       equ 3F8h
RBR        equ COM1+0            ; receive buffer / transmit holding / divisor low
IER        equ COM1+1
FCR        equ COM1+2
LCR        equ COM1+3
MCR        equ COM1+4
LSR        equ COM1+5
MSR        equ COM1+6
COM1_VECTOR equ 0Ch              ; IRQ 4
IRQ4_BIT   equ 10h
MSR_DSR    equ 20h
MSR_DCD    equ 80h
RECORD_LENGTH equ 126
SECTOR_OFFSET equ 92
CARRIER_WAIT_TICKS equ 182       ; 10 s of 18.2 Hz BIOS ticks
PLUS_PAUSE_TICKS equ 24          ; 1.3 s, past the 1 s escape guard time
; DOSBox's nullmodem (usedtr:1) connects to the relay only when it next looks at DTR,
; every 50 ms of emulated time; bytes sent before that are dropped. The real carrier
; lines cannot tell (DCD and DSR are up before the connection), so the greeting waits.
CONNECT_SETTLE_TICKS equ 4

start:
        cld
        call parse_arguments
        jnc .arguments_good
        mov si, text_bad_arguments
        mov di, line
        call put
        call end_line
        call append_log
        mov al, 2
        jmp exit_program
.arguments_good:
        call open_port

        ; The carrier: with interrupts off between the look and the hlt, a change can
        ; only arrive as the interrupt that ends the hlt.
        call read_ticks
        mov [port_opened_at], ax
.wait_for_carrier:
        cli
        call drain_port
        mov al, [modem_status]
        and al, [watched_lines]
        jnz .carrier_seen
        call read_ticks
        sub ax, [port_opened_at]
        cmp ax, CARRIER_WAIT_TICKS
        jae .no_carrier
        sti
        hlt
        jmp .wait_for_carrier
.no_carrier:
        sti
        call close_port
        mov di, line
        mov si, text_gave_up
        call put
        mov ax, [record]
        call put_decimal
        mov si, text_no_carrier
        call put
        call end_line
        call append_log
        mov al, 1
        jmp exit_program
.carrier_seen:
        mov [carrier_lines], al
        sti
.settle:
        call read_ticks
        sub ax, [port_opened_at]
        cmp ax, CONNECT_SETTLE_TICKS
        jae .settled
        hlt
        jmp .settle
.settled:
        mov di, line
        mov si, text_greeting
        call put
        call put_record_and_sector
        cmp byte [stuck], 0
        je .stuck_done
        mov si, text_stuck
        call put
.stuck_done:
        cmp byte [watched_lines], MSR_DCD
        jne .dcd_done
        mov si, text_dcd
        call put
.dcd_done:
        cmp byte [plus], 0
        je .plus_done
        mov si, text_plus
        call put
.plus_done:
        call end_line
        mov si, line
        call send_line
        cmp byte [plus], 0
        je main_loop
        call wait_until_sent
        call pause
        mov si, text_escape
        call send_line
        call wait_until_sent
        call pause
        mov si, text_plus_sent
        call send_line

main_loop:
        cli
        call drain_port
        mov bl, [buffer_tail]
        cmp bl, [buffer_head]
        jne .byte_received
        cmp byte [stuck], 0
        jne .idle
        mov al, [modem_status]
        and al, [carrier_lines]
        cmp al, [carrier_lines]
        jne carrier_lost
.idle:
        sti
        hlt
        jmp main_loop
.byte_received:
        xor bh, bh
        mov al, [receive_buffer + bx]
        inc byte [buffer_tail]
        sti
        push ax
        call send_byte
        pop ax
        and al, 0DFh                     ; q as Q
        cmp al, 'Q'
        jne main_loop

        mov di, line
        mov si, text_crlf
        call put
        mov si, text_goodbye_saved
        call put
        call put_record_and_sector
        mov si, text_goodbye
        call put
        call end_line
        mov si, line
        call send_line
        call wait_until_sent
        mov si, text_by_quit
        jmp save_and_exit

carrier_lost:
        sti
        mov si, text_by_carrier_loss

; si: how the game ended, for the log line.
save_and_exit:
        push si
        call close_port
        call save_sector
        pop si
        jc .not_saved
        mov di, line
        push si
        mov si, text_saved
        call put
        call put_record_and_sector
        pop si
        call put
        call end_line
        call append_log
        xor al, al
        jmp exit_program
.not_saved:
        mov di, line
        mov si, text_not_saved
        call put
        call put_record_and_sector
        call end_line
        call append_log
        mov al, 3

; al: exit code
exit_program:
        mov ah, 4Ch
        int 21h

; --- command line -------------------------------------------------------------------

; The DOS command tail at 81h, ended by CR. Carry set when RECORD or SECTOR is missing
; or out of range.
parse_arguments:
        mov si, 81h
        call parse_decimal
        jc .bad
        or ax, ax
        jz .bad
        mov [record], ax
        call parse_decimal
        jc .bad
        mov [sector], ax
; The words after SECTOR: each mode word sets its mode, anything else is skipped.
.word:
        call skip_blanks
        cmp byte [si], 0Dh
        je .done
        mov di, text_stuck_word
        call match_word
        jnc .stuck
        mov di, text_dcd_word
        call match_word
        jnc .dcd
        mov di, text_plus_word
        call match_word
        jnc .plus
.skip:
        mov al, [si]
        cmp al, ' '
        je .word
        cmp al, 9
        je .word
        cmp al, 0Dh
        je .done
        inc si
        jmp .skip
.stuck:
        mov byte [stuck], 1
        jmp .word
.dcd:
        mov byte [watched_lines], MSR_DCD
        jmp .word
.plus:
        mov byte [plus], 1
        jmp .word
.done:
        clc
        ret
.bad:
        stc
        ret

; si: a word, di: an upper-case zero-ended mode name. Carry clear and si past the word
; when the word is that name in any case (STUCKY is not STUCK); otherwise carry set and
; si unchanged.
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
        mov al, [si]
        cmp al, ' '
        je .yes
        cmp al, 9
        je .yes
        cmp al, 0Dh
        je .yes
.no:
        pop si
        stc
        ret
.yes:
        add sp, 2
        clc
        ret

; si: text. Skips blanks, reads decimal digits into ax. Carry set when there are none
; or the value does not fit 16 bits, or a letter follows the digits.
parse_decimal:
        call skip_blanks
        xor ax, ax
        xor cx, cx                       ; digits seen
        mov bx, 10
.digit:
        mov dl, [si]
        sub dl, '0'
        cmp dl, 9
        ja .end
        push dx
        mul bx
        pop dx
        jc .bad
        add al, dl
        adc ah, 0
        jc .bad
        inc si
        inc cx
        jmp .digit
.end:
        jcxz .bad
        mov dl, [si]
        cmp dl, ' '
        je .good
        cmp dl, 9
        je .good
        cmp dl, 0Dh
        jne .bad
.good:
        clc
        ret
.bad:
        stc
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

; The interrupt only wakes the hlt of the main loop; the bytes and the modem status
; are taken in the same drain the main loop does, so either may see them first.
com1_interrupt:
        push ax
        push bx
        push dx
        push ds
        push cs
        pop ds
        call drain_port
        mov al, 20h                      ; end of interrupt
        out 20h, al
        pop ds
        pop dx
        pop bx
        pop ax
        iret

open_port:
        push es                          ; the string moves need es = ds
        mov ax, 3500h + COM1_VECTOR
        int 21h
        mov [old_vector], bx
        mov [old_vector + 2], es
        pop es
        mov ax, 2500h + COM1_VECTOR
        mov dx, com1_interrupt
        int 21h
        mov dx, IER
        xor al, al
        out dx, al
        mov dx, LCR
        mov al, 80h                      ; divisor latch
        out dx, al
        mov dx, RBR
        mov al, 1                        ; 115200 baud: DOSBox paces bytes by it
        out dx, al
        mov dx, IER
        xor al, al
        out dx, al
        mov dx, LCR
        mov al, 03h                      ; 8N1
        out dx, al
        mov dx, FCR
        mov al, 07h                      ; FIFOs on and cleared, interrupt at 1 byte
        out dx, al
        mov dx, MCR
        mov al, 0Bh                      ; DTR, RTS, OUT2 (OUT2 lets IRQ 4 through)
        out dx, al
        cli
        call drain_port
        mov dx, IER
        mov al, 09h                      ; received data, modem status
        out dx, al
        in al, 21h
        mov [old_pic_mask], al
        and al, ~IRQ4_BIT
        out 21h, al
        sti
        ret

; DTR and RTS stay up: the line goes back to whoever runs the game next, as a door's
; does; only the interrupt is given back.
close_port:
        cli
        mov dx, IER
        xor al, al
        out dx, al
        in al, 21h
        mov ah, [old_pic_mask]
        and ah, IRQ4_BIT
        and al, ~IRQ4_BIT
        or al, ah
        out 21h, al
        sti
        push ds
        mov ax, 2500h + COM1_VECTOR
        lds dx, [old_vector]
        int 21h
        pop ds
        ret

; Interrupts off. Moves the UART's received bytes into the ring (a full ring drops
; them: a byte left behind would keep the interrupt asserted) and notes the modem status.
drain_port:
        mov dx, LSR
        in al, dx
        test al, 01h
        jz .status
        mov dx, RBR
        in al, dx
        mov bl, [buffer_head]
        inc bl
        cmp bl, [buffer_tail]
        je drain_port
        dec bl
        xor bh, bh
        mov [receive_buffer + bx], al
        inc byte [buffer_head]
        jmp drain_port
.status:
        mov dx, MSR
        in al, dx
        mov [modem_status], al
        ret

; al: byte. Waits for the transmit holding register, at most about a second: a line
; that takes nothing must not hold the game.
send_byte:
        push ax
        call read_ticks
        mov bx, ax
.wait:
        mov dx, LSR
        in al, dx
        test al, 20h
        jnz .send
        call read_ticks
        sub ax, bx
        cmp ax, 18
        jb .wait
.send:
        pop ax
        mov dx, RBR
        out dx, al
        ret

; si: zero-ended text.
send_line:
        lodsb
        or al, al
        jz .done
        push si
        call send_byte
        pop si
        jmp send_line
.done:
        ret

; Until the transmitter is empty, and two ticks more: DOSBox gathers sent bytes for up
; to txdelay (12 ms) before they reach the socket, and the program may end before.
wait_until_sent:
        call read_ticks
        mov bx, ax
.wait:
        mov dx, LSR
        in al, dx
        test al, 40h
        jnz .gathering
        call read_ticks
        sub ax, bx
        cmp ax, 18
        jb .wait
.gathering:
        call read_ticks
        mov bx, ax
.tick:
        hlt
        call read_ticks
        sub ax, bx
        cmp ax, 2
        jb .tick
        ret

; PLUS_PAUSE_TICKS of sending nothing; what arrives meanwhile waits in the ring.
pause:
        call read_ticks
        mov bx, ax
.tick:
        hlt
        call read_ticks
        sub ax, bx
        cmp ax, PLUS_PAUSE_TICKS
        jb .tick
        ret

; ax: the low word of the BIOS tick count (18.2 Hz) at 0000:046C.
read_ticks:
        push ds
        xor ax, ax
        mov ds, ax
        mov ax, [46Ch]
        pop ds
        ret

; --- files --------------------------------------------------------------------------

; Carry set when TWDATA.DAT cannot be opened, does not hold the whole record, or the
; two bytes are not written.
save_sector:
        mov ax, 3D02h                    ; open, read and write
        mov dx, name_twdata
        int 21h
        jc .failed
        mov [handle], ax
        mov bx, ax
        mov ax, 4202h                    ; size: seek to the end
        xor cx, cx
        xor dx, dx
        int 21h
        jc .close_failed
        mov cx, dx                       ; cx:bx = size
        mov bx, ax
        mov ax, [record]
        mov si, RECORD_LENGTH
        mul si                           ; dx:ax = end of the record
        cmp cx, dx
        jb .close_failed
        ja .fits
        cmp bx, ax
        jb .close_failed
.fits:
        sub ax, RECORD_LENGTH - SECTOR_OFFSET
        sbb dx, 0
        mov cx, dx
        mov dx, ax
        mov bx, [handle]
        mov ax, 4200h
        int 21h
        jc .close_failed
        mov ah, 40h
        mov bx, [handle]
        mov cx, 2
        mov dx, sector                   ; little-endian already
        int 21h
        jc .close_failed
        cmp ax, 2
        jne .close_failed
        mov ah, 3Eh
        mov bx, [handle]
        int 21h
        jc .failed
        clc
        ret
.close_failed:
        mov ah, 3Eh
        mov bx, [handle]
        int 21h
.failed:
        stc
        ret

; The zero-ended text at line, written at the end of twgame.log. A log that cannot be
; written is let go: the exit code still tells.
append_log:
        mov ax, 3D01h                    ; open, write
        mov dx, name_log
        int 21h
        jnc .opened
        mov ah, 3Ch                      ; create
        xor cx, cx
        mov dx, name_log
        int 21h
        jc .done
.opened:
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        mov di, line
        xor al, al
        mov cx, 0FFFFh
        repne scasb
        mov cx, di
        sub cx, line + 1
        mov dx, line
        mov ah, 40h
        int 21h
        mov ah, 3Eh
        int 21h
.done:
        ret

; --- text ---------------------------------------------------------------------------

; Copies the zero-ended text at si to di, leaving di at its end.
put:
        lodsb
        or al, al
        jz .done
        stosb
        jmp put
.done:
        ret

; "record R sector S" at di.
put_record_and_sector:
        mov si, text_record
        call put
        mov ax, [record]
        call put_decimal
        mov si, text_sector
        call put
        mov ax, [sector]
        jmp put_decimal

; ax in decimal at di.
put_decimal:
        mov bx, 10
        xor cx, cx
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        or ax, ax
        jnz .divide
.digit:
        pop ax
        add al, '0'
        stosb
        loop .digit
        ret

; CR LF and the zero at di.
end_line:
        mov si, text_crlf
        call put
        mov byte [di], 0
        ret

; --- data ---------------------------------------------------------------------------

text_greeting      db 'TW2002 stand-in: ', 0
text_record        db 'record ', 0
text_sector        db ' sector ', 0
text_stuck         db ' stuck', 0
text_dcd           db ' dcd', 0
text_plus          db ' plus', 0
text_escape        db '+++', 0
text_plus_sent     db 'TW2002 stand-in: +++ sent', 13, 10, 0
text_goodbye_saved db 'TW2002 stand-in: saved ', 0
text_goodbye       db ', goodbye', 0
text_saved         db 'stand-in saved ', 0
text_by_quit       db ' by quit', 0
text_by_carrier_loss db ' by carrier loss', 0
text_not_saved     db 'stand-in could not save ', 0
text_gave_up       db 'stand-in gave up record ', 0
text_no_carrier    db ': no carrier', 0
text_bad_arguments db 'stand-in bad arguments', 0
text_crlf          db 13, 10, 0
text_stuck_word    db 'STUCK', 0
text_dcd_word      db 'DCD', 0
text_plus_word     db 'PLUS', 0
name_twdata        db 'TWDATA.DAT', 0
name_log           db 'TWGAME.LOG', 0

stuck              db 0
plus               db 0
watched_lines      db MSR_DCD | MSR_DSR ; the lines that stand for the carrier
buffer_head        db 0                 ; the drain's next slot
buffer_tail        db 0                 ; the main loop's next byte

section .bss
record             resw 1
sector             resw 1
handle             resw 1
port_opened_at     resw 1
old_vector         resd 1
old_pic_mask       resb 1
modem_status       resb 1
carrier_lines      resb 1
receive_buffer     resb 256
line               resb 128
