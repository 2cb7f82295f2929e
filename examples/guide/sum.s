; sum.s - adds the numbers 1 to 100 and prints the total in decimal.
KSWI_PutChar    EQU     0x00
KSWI_PutString  EQU     0x02
KSWI_Exit       EQU     0x11

        AREA    |sum|, CODE, READONLY
        ENTRY

main    MOV     r1, #0                  ; r1 = running total
        MOV     r2, #1                  ; r2 = next number to add
next    ADD     r1, r1, r2
        ADD     r2, r2, #1
        CMP     r2, #100
        BLE     next                    ; loop while r2 <= 100

        ADR     r0, message
        SWI     KSWI_PutString
        MOV     r0, r1
        BL      print_decimal
        MOV     r0, #10                 ; newline
        SWI     KSWI_PutChar
        SWI     KSWI_Exit

; print_decimal: writes r0 as an unsigned decimal number.
; Uses r0-r3; returns through lr.
print_decimal
        LDR     r3, =digits_end         ; digits are made backwards, last first
        MOV     r2, #0
        STRB    r2, [r3, #-1]!          ; the terminating zero
divide  MOV     r1, #0                  ; r1 = r0 / 10 by repeated subtraction
tens    CMP     r0, #10
        SUBHS   r0, r0, #10
        ADDHS   r1, r1, #1
        BHS     tens
        ADD     r0, r0, #'0'            ; r0 is now the remainder
        STRB    r0, [r3, #-1]!
        MOVS    r0, r1                  ; go on with the quotient
        BNE     divide
        MOV     r0, r3
        SWI     KSWI_PutString
        MOV     pc, lr

        LTORG                           ; the literal pool: digits_end's address

message DCB     "The sum of 1 to 100 is ", 0

        AREA    |sumdata|, DATA         ; writable data
digits  %       12                      ; room for ten digits and a zero
digits_end
        END
