; decimal.s - print_decimal, a routine other objects import.
;
; Calling convention: arguments in a1-a4 (r0-r3), the result in a1; a
; routine may change a1-a4 and ip (r12) but keeps v1-v6, fp and sp; it
; returns through lr (r14).
KSWI_PutString  EQU     0x02

        AREA    |decimal|, CODE, READONLY
        EXPORT  print_decimal

; print_decimal(a1): writes a1 as an unsigned decimal number.
print_decimal
        LDR     a3, =buffer_end         ; digits are made backwards
        MOV     a2, #0
        STRB    a2, [a3, #-1]!          ; the terminating zero
divide  MOV     a2, #0                  ; a2 = a1 / 10 by repeated subtraction
tens    CMP     a1, #10
        SUBHS   a1, a1, #10
        ADDHS   a2, a2, #1
        BHS     tens
        ADD     a1, a1, #'0'            ; a1 is now the remainder
        STRB    a1, [a3, #-1]!
        MOVS    a1, a2                  ; go on with the quotient
        BNE     divide
        MOV     a1, a3
        SWI     KSWI_PutString
        MOV     pc, lr

        AREA    |decimal_data|, DATA
buffer  %       12
buffer_end
        END
