; A client of the test library: calls into it before and after the
; library is bound, and prints the shared greeting copied at binding.
; The static base (r9) is set for a reentrant stub's veneers.
        AREA    |clientcode|, CODE, READONLY
        IMPORT  twice
        IMPORT  add3
        IMPORT  greeting
        IMPORT  |sb$$interLUdata$$Base|
        ENTRY
        LDR     r9, =|sb$$interLUdata$$Base|
        MOV     r0, #3
        BL      twice
        BL      digit
        MOV     r0, #4
        BL      add3
        BL      digit
        MOV     r0, #4
        BL      twice
        BL      digit
        LDR     r1, =greeting
        LDRB    r0, [r1]
        SWI     0
        LDRB    r0, [r1, #1]
        SWI     0
        MOV     r0, #10
        SWI     0
        SWI     0x11
digit   ADD     r0, r0, #48
        SWI     0
        MOV     pc, lr
        END
