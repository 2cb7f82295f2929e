; factorial.s - prints n! for n = 1 to 12, calling a routine from
; another object (decimal.s) and a recursive routine of its own.
KSWI_PutChar    EQU     0x00
KSWI_PutString  EQU     0x02
KSWI_Exit       EQU     0x11

; PRINT "text": writes a string kept in the code, jumping over it.
; The quotes around an argument are removed, so the body adds them back.
        MACRO
        PRINT   $text
        ADR     a1, %F10
        SWI     KSWI_PutString
        B       %F20
10      DCB     "$text", 0
        ALIGN
20
        MEND

        AREA    |factorial|, CODE, READONLY
        IMPORT  print_decimal
        ENTRY

main    MOV     v1, #1                  ; v1 = n, kept across calls
loop    MOV     a1, v1
        BL      print_decimal
        PRINT   "! = "
        MOV     a1, v1
        BL      factorial
        BL      print_decimal
        MOV     a1, #10
        SWI     KSWI_PutChar
        ADD     v1, v1, #1
        CMP     v1, #12
        BLE     loop
        SWI     KSWI_Exit

; factorial(a1) = a1!, recursively. A routine that calls another saves
; lr (and the registers it keeps) on the full descending stack.
factorial
        STMFD   sp!, {v1, lr}
        MOVS    v1, a1
        MOVEQ   a1, #1                  ; 0! = 1
        BEQ     done
        SUB     a1, a1, #1
        BL      factorial               ; a1 = (n - 1)!
        MUL     a1, v1, a1              ; a1 = n * (n - 1)!
done    LDMFD   sp!, {v1, pc}
        END
