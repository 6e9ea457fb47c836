; retrace.com: mode 13h, then wait on the VGA's vertical retrace, frame after
; frame, until a key is pressed; back to text mode and out.
        org 100h
        mov ax, 0013h
        int 10h
        mov dx, 03DAh
outof:  in al, dx               ; out of the retrace
        test al, 8
        jnz outof
into:   in al, dx               ; into the next one
        test al, 8
        jz into
        mov ah, 01h             ; a key waiting?
        int 16h
        jz outof
        xor ah, ah
        int 16h
        mov ax, 0003h
        int 10h
        mov ax, 4C00h
        int 21h
